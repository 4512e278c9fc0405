// The user's choices: restored when the window first shows (FormShow), saved under the
// window's caption (upisiReg). One more file of TForm1 (app/unit1.h).
#include "app/unit1.h"

#include <algorithm>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>

#include "app/remote_ports_dialog.h"
#include "device/catalogue.h"
#include "link/port_list.h"

namespace quillet::app {

namespace {

// An index read from the settings, or the fallback when it is missing or not an item.
int itemOr(const QComboBox* list, std::optional<int> saved, int fallback) {
  return saved && *saved >= 0 && *saved < list->count() ? *saved : fallback;
}

}  // namespace

void TForm1::FormShow() {
  const SavedChoices saved = settings_.load(windowTitle());

  const int selected = link::selectAtStart(portPaths(), startPort_, saved.comPort.value_or(QString()).toStdString());
  SviCOMovi->setCurrentIndex(selected);
  if (selected < 0 && !startPort_.empty())
    log_.appendLines(QStringLiteral("Port %1 not found.").arg(QString::fromStdString(startPort_)));

  cbBaud->setCurrentIndex(itemOr(cbBaud, saved.baudrate, cbBaud->count() - 1));

  cbFamily->clear();
  for (const char* family : device::ee_family) cbFamily->addItem(QString::fromLatin1(family));
  cbFamily->setCurrentIndex(itemOr(cbFamily, saved.eeFamily, 0));
  // The models depend on the family, so they are refilled before the model is restored.
  PromeniModel();
  cbModel->setCurrentIndex(itemOr(cbModel, saved.eeModel, 0));

  // The radio group takes an index above its last as its last and one below 0 as none,
  // which then counts as the first.
  const int lastDebug = static_cast<int>(rgDebugItems->buttons().size()) - 1;
  rgDebugItems->button(std::clamp(saved.debugMode.value_or(0), 0, lastDebug))->setChecked(true);

  if (saved.minimized) {
    setWindowState(*saved.minimized != 0 ? windowState() | Qt::WindowMinimized
                                         : windowState() & ~Qt::WindowMinimized);
  }
  if (saved.top) move(x(), *saved.top);
  if (saved.left) move(*saved.left, y());
}

void TForm1::upisiReg() {
  SavedChoices c;
  c.minimized = isMinimized() ? 1 : 0;  // noted first
  c.comPort = currentPort();
  c.baudrate = cbBaud->currentIndex();
  c.eeFamily = cbFamily->currentIndex();
  c.eeModel = cbModel->currentIndex();
  c.debugMode = rgDebugItems->checkedId();
  c.top = y();
  c.left = x();
  c.remotePorts = remotePortsSetting(remotePorts_);
  settings_.save(windowTitle(), c);  // a failed save is not reported
}

}  // namespace quillet::app
