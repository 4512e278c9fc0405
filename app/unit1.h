// The one window: its controls, the log and the gauge, the click handlers, start-up,
// settings and shut-down. The device operations run off the window's thread; what they
// ask of the window (device::Panel) is carried out on the window's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "app/memo_log.h"
#include "app/settings.h"
#include "device/panel.h"
#include "device/session.h"
#include "link/clock.h"
#include "link/connection.h"
#include "link/port_list.h"

class QButtonGroup;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quillet::link {
class TRegMonitorThread;
}

namespace quillet::app {

class OperationRunner;
class PortsNotice;
class TGauge;
class TPanel;
class TraceBatcher;
class WindowCalls;

class TForm1 : public QWidget, public device::Panel {
  Q_OBJECT

 public:
  using PortSource = std::function<std::vector<std::string>()>;

  static const QString kCaption;

  // The program's window: real serial ports, the system clock, the system's port list and
  // the per-user settings file.
  TForm1();
  // For other ports and places: tests hand in the simulated device and a fake port list.
  // watchFolders: where the port watch looks (empty: its defaults).
  TForm1(link::PortOpener opener, link::Clock& clock, PortSource ports = link::listPorts,
         SettingsStore settings = SettingsStore(), std::vector<std::string> watchFolders = {});
  ~TForm1() override;

  // ---- device::Panel ----
  void poruka(const std::string& line) override;
  void clearLog() override;
  void replaceLog(const std::string& text) override;
  void appendLogText(const std::string& text) override;
  void traceLines(std::vector<std::string> lines) override;
  void processEvents() override;
  void setProgress(int value) override;
  int progress() override;
  void setMaxValue(int value) override;
  int maxValue() override;
  void applySet(device::ControlSet set) override;
  std::string startCaption() override;
  void setStartCaption(const std::string& caption) override;
  std::string familyText() override;
  int familyIndex() override;
  int modelIndex() override;
  int debugLevel() override;
  void setTimer1(bool on) override;
  void upisiReg() override;

  // ---- window routines ----
  void refreshCOM();
  void PromeniModel();
  // The port watch's notice; any thread. Returns once the window has handled it.
  void portsChangedNotice();

  link::Connection& connection() { return *conn_; }
  QStringList logLines() const { return log_.lines(); }
  bool operationRunning() const;

 protected:
  // The first show restores the settings (FormShow) before the window appears.
  void setVisible(bool visible) override;
  void closeEvent(QCloseEvent* event) override;

  // Runs op off the window's thread and waits for it; shows a file error it throws.
  void runOperation(std::function<void()> op);

 private:
  void buildLayout();
  void connectHandlers();
  void FormCreate();
  void FormShow();
  void FormClose();
  void cbFamilyChange();
  void onPortsChanged();  // handler of the WM_PORTS_CHANGED notice

  // Click handlers.
  void connectClick(device::Button clicked);
  void uploadClick();
  void downloadClick();
  void startClick();
  void readClick();
  void writeClick();
  void disconnectClick();

  // Shows the dialog with its last chosen file; empty when cancelled.
  QString chooseFile(bool save);
  QFileDialog* dialog(bool save);

  QWidget* control(device::Control c) const;

  // Controls, by the names the layout gives them.
  QPlainTextEdit* Memo1;
  TGauge* Gauge1 = nullptr;
  TPanel* Panel1 = nullptr;
  TPanel* Panel2 = nullptr;
  TPanel* Panel3 = nullptr;
  TPanel* Panel4 = nullptr;
  QPushButton* bInfoProg = nullptr;
  QPushButton* bReadEE = nullptr;
  QPushButton* bWriteEE = nullptr;
  QPushButton* bDisconnect_prog = nullptr;
  QPushButton* bInfo = nullptr;
  QPushButton* bUpload = nullptr;
  QPushButton* bStart = nullptr;
  QComboBox* cbFamily = nullptr;
  QComboBox* cbModel = nullptr;
  QGroupBox* rgDebug = nullptr;
  QButtonGroup* rgDebugItems = nullptr;
  QPushButton* bDownload = nullptr;
  QPushButton* bDisconnect = nullptr;
  QComboBox* cbBaud = nullptr;
  QComboBox* SviCOMovi = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QFileDialog* OpenDialog1 = nullptr;  // made on first use
  QFileDialog* SaveDialog1 = nullptr;
  QTimer* Timer1 = nullptr;

  MemoLog log_;
  SettingsStore settings_;
  PortSource ports_;
  std::vector<std::string> watchFolders_;
  std::unique_ptr<link::Connection> conn_;
  device::Session session_;
  WindowCalls* calls_ = nullptr;
  TraceBatcher* trace_ = nullptr;
  OperationRunner* runner_ = nullptr;
  PortsNotice* notice_ = nullptr;
  std::unique_ptr<link::TRegMonitorThread> watch_;
  bool shown_ = false;
  bool closing_ = false;
};

}  // namespace quillet::app
