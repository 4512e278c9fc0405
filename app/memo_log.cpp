#include "app/memo_log.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace quillet::app {

MemoLog::MemoLog(QPlainTextEdit* memo) : memo_(memo) {
  // A log that only grows has no use for undo, which would keep a second copy of it.
  memo_->setUndoRedoEnabled(false);
}

void MemoLog::appendLines(const QString& text) {
  QTextCursor c(memo_->document());
  c.movePosition(QTextCursor::End);
  if (hasLines_) c.insertBlock();
  c.insertText(text);
  hasLines_ = true;
  showEnd();
}

void MemoLog::appendText(const QString& text) {
  if (text.isEmpty()) return;
  QTextCursor c(memo_->document());
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  hasLines_ = true;
  showEnd();
}

void MemoLog::clear() {
  memo_->clear();
  hasLines_ = false;
}

void MemoLog::replace(const QString& text) {
  memo_->setPlainText(text);
  hasLines_ = !text.isEmpty();
  showEnd();
}

QStringList MemoLog::lines() const {
  if (!hasLines_) return {};
  return memo_->toPlainText().split(u'\n');
}

void MemoLog::showEnd() {
  // The newest line stays in view, from its start.
  QTextCursor c(memo_->document());
  c.movePosition(QTextCursor::End);
  c.movePosition(QTextCursor::StartOfBlock);
  memo_->setTextCursor(c);
  memo_->ensureCursorVisible();
}

}  // namespace quillet::app
