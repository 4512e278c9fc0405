// The progress gauge: a horizontal bar, black on white inside a single-line border, filled
// over N per cent of its inner width with "N%" in its middle.
#pragma once

#include <QWidget>

#include "device/gauge_model.h"

namespace quillet::app {

class TGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  // The numbers behave as device::GaugeModel says; the bar is repainted only when the
  // percentage it shows changes.
  void setProgress(int value);
  void setMaxValue(int value);
  int progress() const { return model_.progress(); }
  int maxValue() const { return model_.maxValue(); }
  int minValue() const { return model_.minValue(); }
  int percent() const { return model_.percent(); }
  // After a failure the bar is hatched, so a count that reached its maximum does not read as
  // a success; the numbers stay.
  void setFailed(bool failed);
  bool failed() const { return failed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void changed();

  device::GaugeModel model_;
  int shownPercent_ = 0;
  bool failed_ = false;
};

}  // namespace quillet::app
