// The progress gauge's numbers: clamping, and the percentage it shows.
#pragma once

namespace quillet::device {

class GaugeModel {
 public:
  // Stored clamped into 0..maxValue.
  void setProgress(int value);
  // Lowers progress when it would stand above the new maximum.
  void setMaxValue(int value);
  int progress() const { return progress_; }
  int maxValue() const { return max_; }
  int minValue() const { return 0; }
  // 100 * progress / max truncated; 0 when max equals min.
  int percent() const;

 private:
  int max_ = 100;
  int progress_ = 0;
};

}  // namespace quillet::device
