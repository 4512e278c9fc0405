// The log Memo1 as the window's routines use it: a list of lines, where an empty line counts
// as a line, so an empty log and one that holds a single empty line differ.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/log_view.h"

namespace quillet::app {

// The log as the window's routines use it.
class MemoLog {
 public:
  explicit MemoLog(LogView* view) : view_(view) {}

  void appendLines(const QString& text) { view_->appendLines(text); }
  void appendWords(const std::vector<std::uint16_t>& words) { view_->appendWords(words); }
  void appendText(const QString& text) { view_->appendText(text); }
  void clear() { view_->clear(); }
  void replace(const QString& text) { view_->replace(text); }
  QStringList lines() const { return view_->lines(); }
  std::uint64_t lineCount() const { return view_->store().size(); }

 private:
  LogView* view_;
};

}  // namespace quillet::app
