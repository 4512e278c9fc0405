// The window's layout: the menu bar, every control at its fixed place and the status line
// below them. One more file of TForm1 (app/unit1.h).
#include "app/unit1.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/tgauge.h"
#include "app/tpanel.h"
#include "quillet/version.h"

namespace quillet::app {

namespace {

const QString kWebAddress = QStringLiteral("korvale.test");
constexpr int kClientWidth = 489;
constexpr int kClientHeight = 372;
constexpr int kTimer1Ms = 500;

// Tahoma 8 pt where it is installed, else a sans font close to its width, 11 pixels high:
// the captions were sized for Tahoma ("Connect Programmer" needs all of its 114 pixels).
QFont formFont() {
  QFont f;
  f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                 QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(11);
  return f;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect at) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(at);
  return b;
}

QComboBox* pickList(QWidget* parent, const char* name, QRect at) {
  auto* c = new QComboBox(parent);  // not editable: the user picks an item
  c->setObjectName(QLatin1String(name));
  c->setGeometry(at);
  return c;
}

TPanel* panel(QWidget* parent, const char* name, QRect at) {
  auto* p = new TPanel(parent);
  p->setObjectName(QLatin1String(name));
  p->setGeometry(at);
  return p;
}

}  // namespace

void TForm1::buildLayout() {
  setWindowTitle(kCaption);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(formFont());
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);
  move(0, 0);

  // The menu bar sits above the client area, which keeps its size and every control's place.
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("MainMenu"));
  QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
  file->addAction(Memo1->saveLogAction());
  file->addAction(QStringLiteral("&Remote Ports..."), this, &TForm1::remotePortsClick);
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Tools follow the buttons they stand beside: the chip's with Read, Compare with Download.
  QMenu* tools = menuBar_->addMenu(QStringLiteral("&Tools"));
  verifyChipAction_ = tools->addAction(QStringLiteral("&Verify Chip Against File..."), this, &TForm1::verifyChipClick);
  eraseChipAction_ = tools->addAction(QStringLiteral("&Erase Chip..."), this, &TForm1::eraseChipClick);
  blankCheckAction_ = tools->addAction(QStringLiteral("&Blank Check"), this, &TForm1::blankCheckClick);
  compareEmulatorAction_ =
      tools->addAction(QStringLiteral("&Compare Emulator With File..."), this, &TForm1::compareEmulatorClick);
  tools->addSeparator();
  tools->addAction(QStringLiteral("&Hex View..."), this, &TForm1::hexViewFileClick);
  hexViewLastAction_ = tools->addAction(QStringLiteral("Hex View of &Last Image"), this, &TForm1::hexViewLastClick);
  tools->addAction(QStringLiteral("&Trace View..."), this, &TForm1::traceViewClick);
  hexViewLastAction_->setEnabled(false);
  QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("&About"), this, [this] {
    QMessageBox::about(this, QStringLiteral("About"),
                       kCaption + QStringLiteral("\nMicrowire Tessaly, I2C Sniffer & Programmer\nVersion " QUILLET_VERSION
                                                                 ", Qt ") + QLatin1String(qVersion()));
  });
  help->addSeparator();
  // For a report of a fault: what went over the line, which tessaly-sim --replay plays back.
  recordAction_ = help->addAction(QStringLiteral("&Record Session..."));
  recordAction_->setCheckable(true);
  recordAction_->setStatusTip(QStringLiteral("Record what goes over the line from the next Connect on"));
  connect(recordAction_, &QAction::triggered, this, &TForm1::recordSessionClick);
  const int menuHeight = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, kClientWidth, menuHeight);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setGeometry(0, menuHeight, kClientWidth, kClientHeight);
  // Below the fixed layout, so every control keeps its place: why the last operation failed,
  // in words (the log keeps its "Error: N"). Two lines hold the longest reason, a refused
  // port with what to do about it; it can be selected, to copy a command it names.
  statusLine_ = new QLabel(this);
  statusLine_->setObjectName(QStringLiteral("StatusLine"));
  statusLine_->setTextFormat(Qt::PlainText);
  statusLine_->setWordWrap(true);
  statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  const int statusHeight = 2 * QFontMetrics(font()).lineSpacing() + 4;
  statusLine_->setGeometry(8, menuHeight + kClientHeight, kClientWidth - 16, statusHeight);
  setFixedSize(kClientWidth, menuHeight + kClientHeight + statusHeight);

  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 8, 364, 252);

  Gauge1 = new TGauge(client_);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(8, 266, 364, 25);

  // Programmer.
  Panel1 = panel(client_, "Panel1", {8, 297, 364, 38});
  bInfoProg = button(Panel1, "bInfoProg", QStringLiteral("Connect Programmer"), {8, 8, 114, 25});
  bReadEE = button(Panel1, "bReadEE", QStringLiteral("Read"), {132, 8, 59, 25});
  bWriteEE = button(Panel1, "bWriteEE", QStringLiteral("Write"), {197, 8, 58, 25});
  bDisconnect_prog = button(Panel1, "bDisconnect_prog", QStringLiteral("Disconnect"), {265, 7, 93, 25});

  // Emulator and sniffer.
  Panel2 = panel(client_, "Panel2", {378, 8, 105, 283});
  bInfo = button(Panel2, "bInfo", QStringLiteral("Connect SPY"), {7, 6, 93, 25});
  bUpload = button(Panel2, "bUpload", QStringLiteral("Upload BIN"), {7, 37, 93, 25});
  bStart = button(Panel2, "bStart", QStringLiteral("Start Emulator"), {7, 66, 93, 25});
  cbFamily = pickList(Panel2, "cbFamily", {7, 97, 93, 21});
  cbModel = pickList(Panel2, "cbModel", {7, 122, 93, 21});
  rgDebug = new QGroupBox(QStringLiteral("Debug Level"), Panel2);
  rgDebug->setObjectName(QStringLiteral("rgDebug"));
  rgDebug->setGeometry(7, 153, 93, 58);
  rgDebugItems = new QButtonGroup(rgDebug);
  const QStringList debugItems = {QStringLiteral("Debug OFF"), QStringLiteral("Debug ON")};
  for (int i = 0; i < debugItems.size(); ++i) {
    auto* item = new QRadioButton(debugItems[i], rgDebug);
    item->setObjectName(i == 0 ? QStringLiteral("rgDebugOff") : QStringLiteral("rgDebugOn"));
    item->setGeometry(8, 17 + 19 * i, 80, 17);
    rgDebugItems->addButton(item, i);
  }
  rgDebugItems->button(0)->setChecked(true);
  bDownload = button(Panel2, "bDownload", QStringLiteral("Download BIN"), {7, 221, 93, 25});
  bDisconnect = button(Panel2, "bDisconnect", QStringLiteral("Disconnect"), {7, 250, 93, 25});

  // Port and speed.
  Panel3 = panel(client_, "Panel3", {378, 297, 105, 70});
  cbBaud = pickList(Panel3, "cbBaud", {7, 12, 93, 21});
  cbBaud->addItems({QStringLiteral("921600"), QStringLiteral("4000000")});
  cbBaud->setCurrentIndex(1);
  SviCOMovi = pickList(Panel3, "SviCOMovi", {7, 39, 93, 21});

  // Caption strip.
  Panel4 = panel(client_, "Panel4", {8, 340, 363, 27});
  Label1 = new QLabel(QStringLiteral("Microwire Tessaly, I2C Sniffer & Programmer"), Panel4);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Label1->move(11, 6);
  Label1->adjustSize();
  Label2 = new QLabel(kWebAddress, Panel4);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  QPalette highlight = Label2->palette();
  highlight.setColor(QPalette::WindowText, highlight.color(QPalette::Highlight));
  Label2->setPalette(highlight);
  Label2->move(293, 6);
  Label2->adjustSize();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimer1Ms);

  applySet(ControlSet::Idle);
}

}  // namespace quillet::app
