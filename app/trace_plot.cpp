/*
 * Draws the record's PlotGrid as an image, each grid column and address row a block of pixels
 * coloured by the strongest kind seen there, then surrounds it with address labels, word-number
 * labels and a legend. render writes scanlines directly and scales positions with 64-bit integer
 * arithmetic, so it gives the same picture at any size, without the axes.
 */
#include "app/trace_plot.h"

#include <algorithm>

#include <QPainter>

#include "app/access_map.h"
#include "app/trace_record.h"
#include "app/trace_table.h"

namespace quillet::app {

namespace {

constexpr int kLeft = 56, kBottom = 34, kTop = 8, kRight = 8;

// The kind drawn when a cell saw several: a change over a read.
std::uint8_t strongest(std::uint8_t kinds) {
  // The order sets priority: write over erase over read over other; 0 only when no bit is set.
  for (const std::uint8_t k : {kKindWrite, kKindErase, kKindRead, kKindOther})
    if (kinds & k) return k;
  return 0;
}

}  // namespace

TracePlot::TracePlot(const TraceRecord& record, QWidget* parent) : QWidget(parent), r_(record) {
  setObjectName(QStringLiteral("tracePlot"));
  setMinimumSize(240, 160);
}

QImage TracePlot::render(QSize size) const {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::white);
  const PlotGrid& grid = r_.plot();
  const int w = size.width(), h = size.height();
  if (w <= 0 || h <= 0 || grid.addresses() == 0) return img;
  const std::uint32_t columns = PlotGrid::kColumns, rows = grid.addresses();
  const std::uint32_t used = grid.usedColumns();
  QRgb colors[16];
  // A cell is an OR of AccessKind bits, so 0 to 15: every mix gets its colour once, not once per
  // pixel.
  for (std::uint8_t k = 0; k < 16; ++k) colors[k] = accessColor(strongest(k)).rgb();
  for (std::uint32_t c = 0; c < used; ++c) {
    // With w 1024 and 512 columns, column 3 spans x 6 to 8 (exclusive); x1 is at least x0 + 1 so
    // narrow plots still show every column.
    const int x0 = static_cast<int>(std::uint64_t{c} * static_cast<std::uint64_t>(w) / columns);
    const int x1 = std::max(x0 + 1, static_cast<int>(std::uint64_t{c + 1} * static_cast<std::uint64_t>(w) / columns));
    if (const std::uint8_t whole = grid.whole(c)) {
      // ERAL, WRAL: the whole memory, a bar from top to bottom.
      for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = x0; x < x1 && x < w; ++x) line[x] = colors[whole];
      }
    }
    for (std::uint32_t a = 0; a < rows; ++a) {
      const std::uint8_t kinds = grid.at(c, a);
      if (!kinds) continue;
      // Address 0 at the bottom.
      const int y1 = h - static_cast<int>(std::uint64_t{a} * static_cast<std::uint64_t>(h) / rows);
      // Rows are flipped and each is at least one pixel high; where many addresses share a pixel,
      // the higher address, drawn later, wins.
      const int y0 = std::min(y1 - 1, h - static_cast<int>(std::uint64_t{a + 1} * static_cast<std::uint64_t>(h) / rows));
      for (int y = std::max(0, y0); y < y1 && y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = x0; x < x1 && x < w; ++x) line[x] = colors[kinds];
      }
    }
  }
  return img;
}

void TracePlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect area(kLeft, kTop, width() - kLeft - kRight, height() - kTop - kBottom);
  if (area.width() <= 0 || area.height() <= 0) return;
  p.drawImage(area.topLeft(), render(area.size()));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawRect(area.adjusted(-1, -1, 0, 0));
  const trace::Geometry& g = r_.geometry();
  const PlotGrid& grid = r_.plot();
  const QFontMetrics fm(font());
  // Axes: addresses up the left, words along the bottom.
  if (grid.addresses() > 0) {
    // Only the axis ends are labelled: the last address at the top, address 0 at the bottom, as
    // render lays them out.
    p.drawText(QRect(0, area.top(), kLeft - 4, fm.height()), Qt::AlignRight, addressText(grid.addresses() - 1, g));
    p.drawText(QRect(0, area.bottom() - fm.height(), kLeft - 4, fm.height()), Qt::AlignRight, addressText(0, g));
  }
  // The right label is what all columns cover at the current span, not the words so far; it
  // doubles whenever the grid merges.
  const auto span = static_cast<qulonglong>(grid.wordsPerColumn() * PlotGrid::kColumns);
  p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), fm.height()), Qt::AlignLeft, QStringLiteral("#0"));
  p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), fm.height()), Qt::AlignRight,
             QStringLiteral("#%1").arg(span));
  p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), fm.height()), Qt::AlignHCenter,
             QStringLiteral("word number (%1 per column)").arg(static_cast<qulonglong>(grid.wordsPerColumn())));
  int x = area.left();
  const int y = area.bottom() + 4 + fm.height();
  // Each legend entry is a 10-pixel swatch and its label, with x moving on by the label's measured
  // width.
  for (const auto& [kind, text] : {std::pair{kKindRead, "READ"}, std::pair{kKindWrite, "WRITE, WRAL"},
                                   std::pair{kKindErase, "ERASE, ERAL"}}) {
    p.fillRect(QRect(x, y + 2, 10, 10), accessColor(kind));
    x += 14;
    const QString label = QString::fromLatin1(text);
    p.drawText(QPoint(x, y + fm.ascent()), label);
    x += fm.horizontalAdvance(label) + 14;
  }
}

}  // namespace quillet::app
