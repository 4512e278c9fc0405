// A panel with a raised outer and a lowered inner bevel, one pixel each.
#pragma once

#include <QWidget>

namespace quillet::app {

class TPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillet::app
