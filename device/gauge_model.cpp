/*
 * Holds the gauge's maximum and its clamped progress, and derives the percentage from the two.
 */
#include "device/gauge_model.h"

#include <algorithm>

namespace quillet::device {

void GaugeModel::setProgress(int value) {
  progress_ = max_ >= 0 ? std::clamp(value, 0, max_) : 0;
}

void GaugeModel::setMaxValue(int value) {
  max_ = value;
  if (progress_ > max_) progress_ = std::max(max_, 0);
}

int GaugeModel::percent() const {
  if (max_ <= 0) return 0;
  // 100LL widens the product so that 100 * progress cannot overflow int.
  return static_cast<int>(100LL * progress_ / max_);
}

}  // namespace quillet::device
