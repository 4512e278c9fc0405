// The access map: the emulator's image in the hex view's drawing, each cell tinted by what the
// target did at its address (read blue, written red, erased orange; stronger with more
// accesses), with a legend, the counts in a tooltip and, on a click, that address's accesses.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/hex_canvas.h"
#include "image/hex_model.h"
#include "trace/stats.h"

class QLabel;
class QListWidget;

namespace quillet::app {

class TraceRecord;

// The colour of a kind of access (AccessKind), shared by the map, the plot and their legends.
QColor accessColor(std::uint8_t kind);
// The tint of an address's cell: the strongest kind it saw (a write over an erase over a
// read), its alpha rising with the log of the count; invalid when it saw none.
QColor accessTint(const trace::AddressCounts& c);
// "reads 2, writes 1, erases 0, first #3, last #9", or "not accessed".
QString countsText(const trace::AddressCounts& c);

// The map's canvas: moves and selects as the hex view does, but types nothing.
class AccessMapCanvas : public HexCanvas {
  Q_OBJECT

 public:
  using HexCanvas::HexCanvas;
  std::function<QString(std::size_t offset)> toolTipOf;

 protected:
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class AccessMap : public QWidget {
  Q_OBJECT

 public:
  // Accesses of an address listed on a click, at most (the newest).
  static constexpr int kListed = 1000;
  // Words searched back for them, at most.
  static constexpr std::uint64_t kSearchWords = 4'000'000;

  explicit AccessMap(const TraceRecord& record, QWidget* parent = nullptr);

  // A new run: its image (or an erased one) at the model's size.
  void restart();
  // Repaints the tints after new words.
  void refresh();

  // What a user sees of an image byte: its tint, its tooltip.
  QColor tintAt(std::size_t offset) const;
  QString toolTipAt(std::size_t offset) const;
  // Lists the accesses of the address holding that byte, as a click on its cell does.
  void showAccesses(std::size_t offset);
  QStringList listed() const;
  QString listTitle() const;

  AccessMapCanvas* canvas() const { return canvas_; }

 private:
  const TraceRecord& r_;
  image::HexModel model_;
  AccessMapCanvas* canvas_;
  QLabel* title_;
  QListWidget* list_;
  std::optional<std::uint32_t> shownAddress_;
};

}  // namespace quillet::app
