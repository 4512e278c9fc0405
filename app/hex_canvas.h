// The hex view's drawn canvas: the rows of an image (or of two compared), painted straight from
// the model one cell at a time, with the cursor, the selection and typing over the bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>

#include "image/hex_model.h"

namespace quillet::app {

// The drawn rows. One text line per row; in interleaved compare two (A, then B).
class HexCanvas : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class Arrangement { SideBySide, Interleaved };
  // Where typing goes: hex digits into the bytes, or characters.
  enum class Column { Hex, Text };

  explicit HexCanvas(image::HexModel& model, QWidget* parent = nullptr);

  void setArrangement(Arrangement arrangement);
  Arrangement arrangement() const { return arrangement_; }
  // The byte at the cursor; -1 for none. extend: the selection runs from where it began (or
  // from the old cursor) to the new one; otherwise it ends.
  void setCursor(long long offset, bool extend = false);
  long long cursor() const { return cursor_; }
  void setColumn(Column column);
  Column column() const { return column_; }
  // The bytes selected, cursor included; none when nothing is (a single byte is the cursor).
  std::optional<image::ByteRange> selection() const;
  void select(image::ByteRange range);
  // The widest a line gets, in pixels, with the scroll bar: what the view needs to show it whole.
  int contentWidth() const;
  // Scrolls so that the row of offset is in view.
  void ensureVisible(std::size_t offset);
  // Call after the model changed.
  void modelChanged();

  // Where a byte's hex cell lies in the viewport (empty when not on screen).
  QRect cellRect(std::size_t offset, image::Side side) const;
  int lineCount() const;
  int firstVisibleLine() const;
  int visibleLines() const;
  // Text lines drawn by the last paint: never more than fit on screen.
  int lastPaintedLines() const { return painted_; }

  static QColor differenceColor() { return QColor(255, 190, 190); }
  // Bytes of A edited and not yet saved or written: behind the cell, or a band along its foot
  // where the difference colour has the cell.
  static QColor editedColor() { return QColor(255, 214, 110); }

  // A background for each byte of A (an invalid colour: none), painted under the differences
  // and the selection: the trace view's access map tints the cells by what the target did.
  using Tint = std::function<QColor(std::size_t offset)>;
  void setTint(Tint tint);
  // The byte under a point of the viewport, if any.
  std::optional<std::size_t> byteAt(QPoint viewportPoint) const { return offsetAt(viewportPoint, nullptr); }

 Q_SIGNALS:
  // The cursor or the selection moved.
  void cursorMoved(long long offset);
  // The user typed over bytes of A.
  void edited();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Columns {
    int hex;    // first column of the hex cells
    int chars;  // first column of the characters
  };
  // Column positions (in characters) of a side's part of a line.
  Columns columnsOf(image::Side side) const;
  int cellChars() const;  // characters a byte's cell takes: "XX " or half of "XXXX "
  int lineChars() const;
  bool twoSides() const { return model_.comparing(); }
  bool interleaved() const { return twoSides() && arrangement_ == Arrangement::Interleaved; }
  void updateScrollBars();
  void drawLine(QPainter& p, int line, int y);
  // The byte under a point of the viewport, and the column it lies in.
  std::optional<std::size_t> offsetAt(QPointF at, Column* column) const;
  // Types one character at the cursor; false when it is not one to type here.
  bool type(const QKeyEvent* event);
  bool selected(std::size_t offset) const;

  image::HexModel& model_;
  Arrangement arrangement_ = Arrangement::SideBySide;
  Column column_ = Column::Hex;
  long long cursor_ = -1;
  long long anchor_ = -1;      // where the selection began; -1 for none
  bool highTyped_ = false;     // the cursor byte's first hex digit was typed
  bool highStep_ = false;      // and it made a step of the history
  qreal charW_ = 8;
  int lineH_ = 16;
  int ascent_ = 12;
  int painted_ = 0;
  Tint tint_;
};

}  // namespace quillet::app
