// The one window: its controls, the log and the gauge, the click handlers, start-up,
// settings and shut-down. The device operations run off the window's thread with the
// choices taken when they start; what they report reaches the window through WindowReport.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "app/memo_log.h"
#include "app/settings.h"
#include "app/window_rules.h"
#include "device/error.h"
#include "device/report.h"
#include "device/session.h"
#include "emulator/sniffer.h"
#include "link/clock.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "files/bin_file.h"
#include "image/image_file.h"
#include "link/session_file.h"

class QButtonGroup;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QAction;
class QMenuBar;
class QPushButton;
class QTimer;

namespace quillet::link {
class TRegMonitorThread;
}

namespace quillet::app {

class HexView;
struct DeviceOutcome;
class TraceRecord;
class TraceView;
class OperationRunner;
class PortsNotice;
class TGauge;
class TPanel;
class WindowReport;

class TForm1 : public QWidget {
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

  // What operations report to the window.
  device::Reporter& report();

  // Saves the user's choices (the settings of the window's caption).
  void upisiReg();

  // The port to select when the window first shows, over the saved choice, if the list holds
  // it (by path or by the name the list shows).
  void setStartPort(std::string port) { startPort_ = std::move(port); }

  // ---- window routines ----
  void refreshCOM();
  void PromeniModel();
  // The port watch's notice; any thread. Returns once the window has handled it.
  void portsChangedNotice();

  // The menu bar above the client area; more menus go at its end.
  QMenuBar* menuBar() const { return menuBar_; }
  // Holds every control at its place, below the menu bar.
  QWidget* clientArea() const { return client_; }

  link::Connection& connection() { return *conn_; }
  device::Session& session() { return *session_; }
  // The choices an operation starts with: family, model, debug level.
  device::Selection selection() const;
  QStringList logLines() const { return log_.lines(); }
  bool operationRunning() const;

  // Enables the controls of a set, and the menu entries and hex views that go with them.
  void applySet(ControlSet set);
  // What the status line below the controls shows: the meaning of the last operation's
  // failure, empty once the next one starts.
  QString statusText() const;

  // Help > Record Session...: records the sessions of the ports opened from now on into
  // path, until stopRecording() or the window closes. False (after the message box) when the
  // file cannot be made.
  bool startRecording(const QString& path);
  void stopRecording();
  QAction* recordSessionAction() const { return recordAction_; }

  // The trace of the last emulation run, as the trace view shows it.
  TraceRecord& traceRecord() { return *traceRecord_; }

 Q_SIGNALS:
  // Whether a chip write (the programmer connected) or an emulator upload (the emulator
  // connected) can start now; the hex views follow it.
  void deviceTargetsChanged(bool chip, bool emulator);

 protected:
  // The first show restores the settings (FormShow) before the window appears.
  void setVisible(bool visible) override;
  void closeEvent(QCloseEvent* event) override;

  // One click's operation, run off the window's thread while the handler waits: the controls
  // Busy and the status line empty while it runs, then the set the clicked button leaves (Idle
  // after a failure) and what went wrong. op returns the error it ended with, if any. A file
  // error was not logged: its text goes to a message box, the port stays open, and the
  // controls are left as fileStep says.
  void runClick(Button clicked, int family, const std::function<std::optional<device::Error>()>& op,
                FileStep fileStep = FileStep::Midway);
  void showFailure(const std::optional<device::Error>& error);

 private:
  void buildLayout();
  void connectHandlers();
  void FormCreate();
  void FormShow();
  void FormClose();
  void cbFamilyChange();
  void onPortsChanged();  // handler of the WM_PORTS_CHANGED notice
  // The open port went away (a read found it, or the port list lost it): ends what runs the
  // way its failure ends, or closes the port when nothing runs.
  void portGone();
  // The port list shows names; these are the paths behind them, which are opened and saved.
  std::vector<std::string> portPaths() const;
  QString currentPort() const;

  // Click handlers.
  void connectClick(Button clicked);
  void uploadClick();
  void downloadClick();
  void startClick();
  void readClick();
  void writeClick();
  // Tools.
  void verifyChipClick();
  void eraseChipClick();  // asks first
  void blankCheckClick();
  void compareEmulatorClick();
  void hexViewFileClick();
  void remotePortsClick();
  void hexViewLastClick();
  void traceViewClick();

  // The file dialog a click asks in first, if any.
  enum class Dialog { None, Open, Save };
  // What a click that moves or checks an image is: the button whose set follows it (with the
  // family), its dialog, where its file can fail, and the title of the image it leaves for the
  // hex view, alone or followed by the chosen file's path.
  struct ImageClick {
    Button button;
    int family;
    Dialog dialog = Dialog::None;
    FileStep fileStep = FileStep::Midway;
    QString title;
    bool titleNamesFile = false;
  };
  // The click's operation, given the chosen file's path as the core takes it: the bytes it
  // leaves for the hex view, or its error.
  using Kept = device::Result<std::vector<std::uint8_t>>;
  using ImageOperation = std::function<Kept(const std::string& path)>;
  // The dialog, then op through runClick; what it kept becomes the last image. ready, given
  // the chosen path, may still call the click off (false) before anything runs.
  void imageClick(const ImageClick& click, const ImageOperation& op,
                  const std::function<bool(const std::string& path)>& ready = {});

  // The file chosen for a chip write or an upload, read for target off the window's thread:
  // its image, or the error it failed with, which the operation reports where it always did.
  // Nothing when the file is longer than the target and the user would not have it cut (verb
  // names the button that agrees), or when the window closed meanwhile.
  using ChosenFile = device::Result<image::TargetImage>;
  std::optional<ChosenFile> chosenFile(const std::string& path, const image::Target& target, const QString& verb);

  // The hex view's edited bytes sent to a device and read back, in the window's words for it.
  struct EditedSend;
  DeviceOutcome sendEdited(const EditedSend& how, const std::vector<std::uint8_t>& image);
  // Gives a hex view the chip write and the emulator upload of its edited bytes.
  HexView* attachView(HexView* view);
  DeviceOutcome writeImageToChip(const std::vector<std::uint8_t>& image);
  DeviceOutcome uploadImageToEmulator(const std::vector<std::uint8_t>& image);
  void recordSessionClick(bool checked);
  // Keeps the bytes an operation moved as the last image, for the hex view.
  void keepImage(std::vector<std::uint8_t> bytes, const QString& title);
  void disconnectClick();

  // Shows the dialog with its last chosen file; empty when cancelled.
  QString chooseFile(bool save);
  QFileDialog* dialog(bool save);

  QWidget* control(Control c) const;

  QWidget* client_;
  QMenuBar* menuBar_ = nullptr;
  QAction* verifyChipAction_ = nullptr;
  QAction* eraseChipAction_ = nullptr;
  QAction* blankCheckAction_ = nullptr;
  QAction* compareEmulatorAction_ = nullptr;
  QAction* hexViewLastAction_ = nullptr;
  QAction* recordAction_ = nullptr;
  QStringList remotePorts_;  // rfc2217:// ports the user added, listed after the local ones
  std::vector<std::uint8_t> lastImage_;
  QString lastImageTitle_;
  bool lastImageWords_ = false;

  // Controls, by the names the layout gives them.
  LogView* Memo1;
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
  QLabel* statusLine_ = nullptr;  // below the controls' fixed layout
  ControlSet controls_ = ControlSet::Idle;  // the set applied last

  MemoLog log_;
  SettingsStore settings_;
  PortSource ports_;
  std::vector<std::string> watchFolders_;
  // Sees every port the window opens; records only while Record Session is checked.
  std::shared_ptr<link::SessionRecorder> recorder_;
  std::unique_ptr<link::Connection> conn_;
  WindowReport* report_ = nullptr;
  std::unique_ptr<device::Session> session_;
  emulator::SniffCapture snif_;
  OperationRunner* runner_ = nullptr;
  PortsNotice* notice_ = nullptr;
  std::unique_ptr<link::TRegMonitorThread> watch_;
  bool shown_ = false;
  bool closing_ = false;
  std::string startPort_;
  // The emulator's image as the last Upload or Download left it, and the trace of the last
  // run, kept whether or not its view is open.
  std::optional<std::vector<std::uint8_t>> emulatorImage_;
  std::unique_ptr<TraceRecord> traceRecord_;
  std::unique_ptr<TraceView> traceView_;
};

}  // namespace quillet::app
