#include "app/tgauge.h"

#include <QPainter>

namespace quillet::app {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted here; nothing behind it needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::setProgress(int value) {
  model_.setProgress(value);
  changed();
}

void TGauge::setMaxValue(int value) {
  model_.setMaxValue(value);
  changed();
}

void TGauge::setFailed(bool failed) {
  if (failed == failed_) return;
  failed_ = failed;
  update();
}

void TGauge::changed() {
  if (model_.percent() == shownPercent_) return;
  shownPercent_ = model_.percent();
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect outer = rect();
  const QRect inner = outer.adjusted(1, 1, -1, -1);
  p.setPen(Qt::black);
  p.drawRect(outer.adjusted(0, 0, -1, -1));
  p.fillRect(inner, Qt::white);

  const int filled = inner.width() * shownPercent_ / 100;
  const QRect bar(inner.left(), inner.top(), filled, inner.height());
  p.fillRect(bar, failed_ ? QBrush(Qt::black, Qt::BDiagPattern) : QBrush(Qt::black));

  // The text reads black on the white part and white on the black part.
  const QString text = QString::number(shownPercent_) + u'%';
  p.setFont(font());
  p.setClipRect(inner);
  p.drawText(inner, Qt::AlignCenter, text);
  if (filled > 0 && !failed_) {
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
  }
}

}  // namespace quillet::app
