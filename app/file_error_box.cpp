#include "app/file_error_box.h"

#include <QMessageBox>

namespace quillet::app {

void showFileError(QWidget* parent, const QString& title, const device::Error& error) {
  // The system's text and the path come in the local 8-bit encoding.
  QMessageBox::critical(parent, title, QString::fromLocal8Bit(device::describe(error)));
}

}  // namespace quillet::app
