// The log Memo1 as a list of lines: an empty line counts as a line, so an empty text area
// and one that holds a single empty line differ (QPlainTextEdit alone cannot tell them apart).
#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;

namespace quillet::app {

class MemoLog {
 public:
  explicit MemoLog(QPlainTextEdit* memo);

  // Adds text as new last lines; each '\n' in it starts another line.
  void appendLines(const QString& text);
  // Continues the last line with text; each '\n' in it starts another line.
  void appendText(const QString& text);
  void clear();
  void replace(const QString& text);
  QStringList lines() const;

 private:
  void showEnd();

  QPlainTextEdit* memo_;
  bool hasLines_ = false;
};

}  // namespace quillet::app
