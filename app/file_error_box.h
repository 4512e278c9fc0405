// The one way the window and its hex views show an image file that could not be read or
// written: a message box with the system's words for it, which name the file.
#pragma once

#include <QString>

#include "device/error.h"

class QWidget;

namespace quillet::app {

void showFileError(QWidget* parent, const QString& title, const device::Error& error);

}  // namespace quillet::app
