// The run at a glance: address against sequence number, a dot per column and address coloured
// by what the target did there, painted with QPainter from the record's fixed-size grid (so a
// repaint costs the same after a second as after hours).
#pragma once

#include <QImage>
#include <QWidget>

namespace quillet::app {

class TraceRecord;

class TracePlot : public QWidget {
  Q_OBJECT

 public:
  explicit TracePlot(const TraceRecord& record, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {520, 300}; }
  // The plot as it would be painted at that size (axes and legend left out).
  QImage render(QSize size) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TraceRecord& r_;
};

}  // namespace quillet::app
