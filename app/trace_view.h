// The trace view (Tools > Trace View...): a window beside the main one that fills while a
// traced emulation runs and stays after it. The decoded accesses with their filters, the
// access map of the image, the plot of address against word number, and after a Download what
// the target changed. It reads everything from the window's TraceRecord, repainting on a timer
// rather than per word.
#pragma once

#include <cstdint>

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace quillet::app {

class AccessMap;
class TracePlot;
class TraceRecord;
class TraceTableModel;

class TraceView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRepaintMs = 200;

  explicit TraceView(TraceRecord& record, QWidget* parent = nullptr);

  // Takes in what the record got since the last tick, as the timer does.
  void refreshNow();

  TraceTableModel* model() const { return model_; }
  QTableView* table() const { return table_; }
  AccessMap* accessMap() const { return map_; }
  TracePlot* plot() const { return plot_; }
  QTabWidget* tabs() const { return tabs_; }
  QString summary() const;
  QString tableNote() const;
  QString changesNote() const;
  // The rows of the Changes tab, their cells joined by " | ".
  QStringList changeRows() const;

 private:
  void applyFilter();
  void goToClick();
  void fillChanges();
  void updateSummary();

  TraceRecord& r_;
  TraceTableModel* model_;
  QTimer* timer_;
  QLabel* summary_;
  QComboBox* instruction_;
  QLineEdit* from_;
  QLineEdit* to_;
  QCheckBox* flagged_;
  QCheckBox* follow_;
  QLineEdit* goTo_;
  QLabel* note_;
  QTableView* table_;
  QTabWidget* tabs_;
  AccessMap* map_;
  TracePlot* plot_;
  QLabel* changesNote_;
  QTableWidget* changes_;
  std::uint64_t seenRun_ = 0;
  std::uint64_t seenChanges_ = ~std::uint64_t{0};
  std::uint64_t seenListedFrom_ = 0;
  std::uint64_t seenWords_ = 0;
};

}  // namespace quillet::app
