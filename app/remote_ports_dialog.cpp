/*
 * Edits the list of network port names the user keeps, and turns that list into the
 * one-name-a-line setting text and back. The dialog starts from the names it is given. A typed
 * name is added only when link::parseNetworkPortName accepts it and no listed name matches it when
 * case is ignored. Remove drops the current item. Each outcome is reported in lNote, and ports()
 * reads the list back as it stands.
 */
#include "app/remote_ports_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/rfc2217.h"

namespace quillet::app {

// The text is split on '\n' and empty lines are skipped. Each remaining line is trimmed, and only
// the names link::remotePorts returns from them make up the result.
QStringList remotePortsFromSetting(const QString& text) {
  std::vector<std::string> saved;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) saved.push_back(line.trimmed().toStdString());
  QStringList out;
  for (const auto& name : link::remotePorts(saved)) out << QString::fromStdString(name);
  return out;
}

// An empty list gives an empty text, and writeChoices takes that as the cue to remove the value.
QString remotePortsSetting(const QStringList& ports) { return ports.join(QLatin1Char('\n')); }

RemotePortsDialog::RemotePortsDialog(const QStringList& ports, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Remote Ports"));
  setObjectName(QStringLiteral("RemotePorts"));
  lPorts = new QListWidget(this);
  lPorts->setObjectName(QStringLiteral("lPorts"));
  lPorts->addItems(ports);
  eName = new QLineEdit(this);
  eName->setObjectName(QStringLiteral("eName"));
  eName->setPlaceholderText(QStringLiteral("rfc2217://host:port"));
  bAdd = new QPushButton(QStringLiteral("Add"), this);
  bAdd->setObjectName(QStringLiteral("bAdd"));
  bRemove = new QPushButton(QStringLiteral("Remove"), this);
  bRemove->setObjectName(QStringLiteral("bRemove"));
  lNote = new QLabel(QStringLiteral("A serial port on the network, served by ser2net with RFC 2217."), this);
  lNote->setObjectName(QStringLiteral("lNote"));
  // Close has the reject role, so it emits rejected; the connection below ends the dialog as
  // accepted instead.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

  auto* add = new QHBoxLayout;
  add->addWidget(eName, 1);
  add->addWidget(bAdd);
  add->addWidget(bRemove);
  auto* all = new QVBoxLayout(this);
  all->addWidget(lPorts);
  all->addLayout(add);
  all->addWidget(lNote);
  all->addWidget(buttons);
  resize(360, 240);

  connect(bAdd, &QPushButton::clicked, this, &RemotePortsDialog::addClick);
  connect(eName, &QLineEdit::returnPressed, this, &RemotePortsDialog::addClick);
  connect(bRemove, &QPushButton::clicked, this, &RemotePortsDialog::removeClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
}

QStringList RemotePortsDialog::ports() const {
  QStringList out;
  for (int i = 0; i < lPorts->count(); ++i) out << lPorts->item(i)->text();
  return out;
}

// A refused name stays in eName as typed, so it can be corrected; only an added name clears the
// field.
void RemotePortsDialog::addClick() {
  const QString name = eName->text().trimmed();
  if (!link::parseNetworkPortName(name.toStdString())) {
    lNote->setText(QStringLiteral("Not a network port: write it as rfc2217://host:port or tcp://host:port."));
    return;
  }
  if (ports().contains(name, Qt::CaseInsensitive)) {
    lNote->setText(QStringLiteral("Already in the list."));
    return;
  }
  lPorts->addItem(name);
  eName->clear();
  lNote->setText(QStringLiteral("Added: ") + name);
}

// With no current item nothing happens and the note keeps its text. Deleting the item takes it out
// of the list.
void RemotePortsDialog::removeClick() {
  if (QListWidgetItem* item = lPorts->currentItem()) {
    lNote->setText(QStringLiteral("Removed: ") + item->text());
    delete item;
  }
}

}  // namespace quillet::app
