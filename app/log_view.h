// The log Memo1: a read-only, non-wrapping text view over the compact line store, drawing only
// the lines in sight. It keeps every line however long a run lasts (old lines move to a
// scratch file in the user's cache folder), keeps the user's selection while lines arrive, and
// follows the newest line only while it is scrolled to the end with nothing selected.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>

#include "logstore/line_store.h"

class QAction;
class QFileDialog;

namespace quillet::app {

class LogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // A place in the log: a line and a character offset in it (UTF-16 units, as QString counts).
  struct Pos {
    std::uint64_t line = 0;
    int column = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
    friend auto operator<=>(const Pos&, const Pos&) = default;
  };

  // Copies past this size are refused with a pointer to Save Log.
  static constexpr std::uint64_t kCopyLimit = 64u << 20;
  void setCopyLimit(std::uint64_t bytes) { copyLimit_ = bytes; }

  // The store's scratch file goes to the user's cache folder.
  static logstore::StoreOptions defaultOptions();
  explicit LogView(QWidget* parent = nullptr, logstore::StoreOptions options = defaultOptions());
  ~LogView() override;

  // ---- the lines ----
  // Adds text as new last lines; each line break in it ("\n", "\r\n", "\r") starts another.
  void appendLines(const QString& text);
  // Adds each trace word as its line ("HH:HHHH").
  void appendWords(const std::vector<std::uint16_t>& words);
  // Continues the last line with text; each line break in it starts another line.
  void appendText(const QString& text);
  void clear();
  // The whole text anew; a selection that still lies inside it stays.
  void replace(const QString& text);
  QStringList lines() const;
  const logstore::LineStore& store() const { return store_; }

  // ---- what the user does ----
  bool hasSelection() const { return anchor_ != cursor_; }
  QString selectedText() const;
  void setSelection(Pos anchor, Pos cursor);
  void selectAll();
  // Puts the selection on the clipboard, or says why not.
  void copy();
  bool atEnd() const;
  void scrollToLine(std::uint64_t line);
  std::uint64_t firstVisibleLine() const;
  int visibleLines() const;
  int lineHeight() const { return lineHeight_; }
  // The place under a point of the viewport, and the point of a place (mid-height).
  Pos posAt(const QPoint& viewportPoint) const;
  QPoint pointOf(Pos p) const;

  // ---- saving ----
  // "Save Log..." with Ctrl+S: for the window's menu and the context menu alike.
  QAction* saveLogAction() const { return saveAction_; }
  // Asks for a file, then saves.
  void saveLog();
  // Writes the lines there now to path, off the window's thread; savedLog tells the end.
  void saveTo(const QString& path);
  bool saving() const { return saver_.joinable(); }

 Q_SIGNALS:
  // error is empty when the file was written whole.
  void savedLog(const QString& path, const QString& error);
  // Every line went (clear, replace): a line number kept from before means nothing now.
  void linesReset();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void addPieces(const QString& text, bool continueLast);
  void addLine(const QString& line);
  void linesAdded(bool wasAtEnd);
  void updateMetrics();
  void updateScrollBars();
  void ensureVisible(Pos p);
  void moveCursor(Pos to, bool select);
  void stopSave();
  void finishSave(const QString& path, const QString& error);
  QString lineText(std::uint64_t line) const;
  int lineWidth(const QString& text) const;

  logstore::LineStore store_;
  Pos anchor_;
  Pos cursor_;
  bool dragging_ = false;
  std::uint64_t copyLimit_ = kCopyLimit;
  int lineHeight_ = 13;
  int ascent_ = 10;
  int traceWidth_ = 0;   // widest trace line
  int widest_ = 0;       // widest line so far, in pixels

  QAction* copyAction_ = nullptr;
  QAction* selectAllAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  QFileDialog* saveDialog_ = nullptr;  // made on first use; remembers the last file
  std::thread saver_;
  std::atomic<bool> cancelSave_{false};
};

}  // namespace quillet::app
