#include <QApplication>

#include "app/unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quillet::app::TForm1 form;  // at (0, 0) unless the saved settings place it elsewhere
  form.show();
  return app.exec();
}
