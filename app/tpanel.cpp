#include "app/tpanel.h"

#include <QPainter>

namespace quillet::app {

namespace {

// A one-pixel bevel: light on top and left, dark on bottom and right (raised), or the
// other way round (lowered).
void bevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.setPen(topLeft);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottomRight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect outer = rect();  // right() and bottom() are the last pixels
  const QColor light = palette().color(QPalette::Light);
  const QColor dark = palette().color(QPalette::Dark);
  bevel(p, outer, light, dark);
  bevel(p, outer.adjusted(1, 1, -1, -1), dark, light);
}

}  // namespace quillet::app
