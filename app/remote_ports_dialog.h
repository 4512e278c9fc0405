// File > Remote Ports...: the rfc2217:// and tcp:// ports the user keeps, added and removed here, listed
// after the local ports.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quillet::app {

class RemotePortsDialog : public QDialog {
  Q_OBJECT

 public:
  RemotePortsDialog(const QStringList& ports, QWidget* parent);
  QStringList ports() const;

 private:
  void addClick();
  void removeClick();

  QListWidget* lPorts;
  QLineEdit* eName;
  QPushButton* bAdd;
  QPushButton* bRemove;
  QLabel* lNote;
};

// One name a line, as kept in the settings, and back.
QStringList remotePortsFromSetting(const QString& text);
QString remotePortsSetting(const QStringList& ports);

}  // namespace quillet::app
