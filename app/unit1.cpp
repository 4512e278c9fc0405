// The window: start-up, the lists, the click handlers and shut-down. Its layout is built in
// unit1_layout.cpp, its settings saved and restored in unit1_settings.cpp, and its hex views'
// bridge to the device is in unit1_hex_views.cpp.
#include "app/unit1.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include "app/file_error_box.h"
#include "app/hex_view.h"
#include "app/operation_runner.h"
#include "app/ports_notice.h"
#include "app/remote_ports_dialog.h"
#include "app/tgauge.h"
#include "app/tpanel.h"
#include "app/trace_record.h"
#include "app/trace_view.h"
#include "app/window_report.h"
#include "device/catalogue.h"
#include "device/face_files.h"
#include "device/image_files.h"
#include "emulator/image_transfer.h"
#include "emulator/run.h"
#include "image/image_file.h"
#include "link/port_watch.h"
#include "programmer/chip_erase.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"
#include "quillet/version.h"

namespace quillet::app {

using device::RunState;

// The version in the caption names the settings key, so each version keeps its own choices
// (an upgrade starts from the newest earlier version's: see SettingsStore::load).
const QString TForm1::kCaption = QStringLiteral("Quillet v" QUILLET_VERSION " by korvale.test");

namespace {

std::string fileArgument(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

TForm1::TForm1() : TForm1(link::systemPortOpener(), link::SystemClock::instance()) {}

TForm1::TForm1(link::PortOpener opener, link::Clock& clock, PortSource ports, SettingsStore settings,
               std::vector<std::string> watchFolders)
    : QWidget(nullptr),
      client_(new QWidget(this)),
      Memo1(new LogView(client_)),
      log_(Memo1),
      settings_(std::move(settings)),
      ports_(std::move(ports)),
      watchFolders_(std::move(watchFolders)),
      recorder_(std::make_shared<link::SessionRecorder>(link::programName("quillet"))),
      conn_(std::make_unique<link::Connection>(link::observedOpener(std::move(opener), recorder_), clock)) {
  // From a reader thread or the port watch: handled on the window's thread.
  conn_->setGoneNotice([this] { QMetaObject::invokeMethod(this, [this] { portGone(); }, Qt::QueuedConnection); });
  runner_ = new OperationRunner(this);
  notice_ = new PortsNotice([this] { onPortsChanged(); }, this);
  buildLayout();
  report_ = new WindowReport({&log_, Gauge1, Timer1}, this);
  session_ = std::make_unique<device::Session>(*conn_, *report_);
  traceRecord_ = std::make_unique<TraceRecord>(Memo1->store());
  report_->setTraceSink([this](const TraceBatch& batch, std::uint64_t firstLine) {
    traceRecord_->add(batch.words, firstLine, batch.gaps);
  });
  connect(Memo1, &LogView::linesReset, this, [this] { traceRecord_->logCleared(); });
  connectHandlers();
  FormCreate();
}

TForm1::~TForm1() {
  notice_->halt();
  if (watch_) watch_->halt();
  watch_.reset();
  if (runner_->running()) {
    conn_->abort();
    runner_->waitUntilFinished();
  }
  // A reader thread still posting trace lines ends here, before anything it uses goes.
  conn_->closecom();
  report_->setTraceSink({});
  disconnect(Memo1, nullptr, this, nullptr);
  traceView_.reset();
}

QWidget* TForm1::control(Control c) const {
  switch (c) {
    case Control::bInfo: return bInfo;
    case Control::cbFamily: return cbFamily;
    case Control::cbModel: return cbModel;
    case Control::SviCOMovi: return SviCOMovi;
    case Control::cbBaud: return cbBaud;
    case Control::bInfoProg: return bInfoProg;
    case Control::bUpload: return bUpload;
    case Control::bStart: return bStart;
    case Control::rgDebug: return rgDebug;
    case Control::bDownload: return bDownload;
    case Control::bDisconnect: return bDisconnect;
    case Control::bReadEE: return bReadEE;
    case Control::bWriteEE: return bWriteEE;
    case Control::bDisconnect_prog: return bDisconnect_prog;
  }
  return nullptr;
}

void TForm1::connectHandlers() {
  connect(bInfo, &QPushButton::clicked, this, [this] { connectClick(Button::bInfo); });
  connect(bInfoProg, &QPushButton::clicked, this, [this] { connectClick(Button::bInfoProg); });
  connect(bUpload, &QPushButton::clicked, this, &TForm1::uploadClick);
  connect(bDownload, &QPushButton::clicked, this, &TForm1::downloadClick);
  connect(bStart, &QPushButton::clicked, this, &TForm1::startClick);
  connect(bReadEE, &QPushButton::clicked, this, &TForm1::readClick);
  connect(bWriteEE, &QPushButton::clicked, this, &TForm1::writeClick);
  connect(bDisconnect, &QPushButton::clicked, this, &TForm1::disconnectClick);
  connect(bDisconnect_prog, &QPushButton::clicked, this, &TForm1::disconnectClick);
  // Only the user's pick: an index set from code does not refill the models.
  connect(cbFamily, &QComboBox::activated, this, &TForm1::cbFamilyChange);
  connect(Timer1, &QTimer::timeout, this, [this] { emulator::showCapture(*session_, snif_); });
}

// ---- start, show, close ----------------------------------------------------------------

void TForm1::FormCreate() {
  watch_ = std::make_unique<link::TRegMonitorThread>([this] { portsChangedNotice(); }, watchFolders_);
  if (!watch_->start()) watch_.reset();  // the list then stays as filled below
  remotePorts_ = remotePortsFromSetting(settings_.load(windowTitle()).remotePorts.value_or(QString()));
  refreshCOM();
  SviCOMovi->setCurrentIndex(SviCOMovi->count() > 0 ? 0 : -1);
}

void TForm1::setVisible(bool visible) {
  // Before the native window exists: the place and state it opens with are the restored ones.
  if (visible && !shown_) {
    shown_ = true;
    FormShow();
  }
  QWidget::setVisible(visible);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->ignore();  // the first close is still waiting for the operation
    return;
  }
  // A hex view with unsaved edits asks first; Cancel there keeps the window open.
  for (HexView* view : findChildren<HexView*>()) {
    if (view->isVisible() && !view->close()) {
      event->ignore();
      return;
    }
  }
  FormClose();
  event->accept();
}

void TForm1::FormClose() {
  closing_ = true;
  notice_->halt();
  if (watch_) watch_->halt();
  upisiReg();
  if (runner_->running()) {
    // The operation runs out quickly against a woken port; its last calls into the window
    // are served while waiting.
    conn_->abort();
    runner_->waitUntilFinished();
  }
  Timer1->stop();
  conn_->closecom();
  stopRecording();
}

// ---- session record ----------------------------------------------------------------------

void TForm1::recordSessionClick(bool checked) {
  if (!checked) return stopRecording();
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Record Session"), QString(),
                                                    QStringLiteral("Quillet sessions (*.session);;All files (*)"));
  if (path.isEmpty() || !startRecording(path)) recordAction_->setChecked(false);
}

bool TForm1::startRecording(const QString& path) {
  if (const auto started = device::startRecording(*recorder_, path.toStdString()); !started) {
    recordAction_->setChecked(false);
    showFileError(this, windowTitle(), started.error());
    return false;
  }
  recordAction_->setChecked(true);
  return true;
}

void TForm1::stopRecording() {
  const std::string failure = recorder_->failure();
  recorder_->stop();
  if (recordAction_) recordAction_->setChecked(false);
  // A write error ended the record earlier; say so where the user looks.
  if (!failure.empty() && !closing_) QMessageBox::warning(this, windowTitle(), QString::fromStdString(failure));
}

// ---- lists -------------------------------------------------------------------------------

void TForm1::refreshCOM() {
  std::vector<std::string> ports = ports_ ? ports_() : std::vector<std::string>{};
  for (const QString& remote : remotePorts_) ports.push_back(remote.toStdString());
  SviCOMovi->clear();
  int widest = SviCOMovi->width();
  const QFontMetrics metrics(SviCOMovi->font());
  for (const auto& port : ports) {
    // An announced simulator by its link's name: the narrow list would cut its path short.
    const QString name = QString::fromStdString(link::portLabel(port));
    const QString path = QString::fromStdString(port);
    SviCOMovi->addItem(name, path);
    SviCOMovi->setItemData(SviCOMovi->count() - 1, path, Qt::ToolTipRole);
    widest = std::max(widest, metrics.horizontalAdvance(name) + 24);
  }
  // Long port paths are shown whole in the open list.
  SviCOMovi->view()->setMinimumWidth(widest);
}

std::vector<std::string> TForm1::portPaths() const {
  std::vector<std::string> paths;
  for (int i = 0; i < SviCOMovi->count(); ++i) paths.push_back(SviCOMovi->itemData(i).toString().toStdString());
  return paths;
}

QString TForm1::currentPort() const { return SviCOMovi->currentData().toString(); }

void TForm1::portsChangedNotice() { notice_->send(); }

void TForm1::onPortsChanged() {
  const std::string remembered = currentPort().toStdString();
  const auto listed = [this](const std::string& path) {
    const auto paths = portPaths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  const std::string open = conn_->isOpen() ? session_->portName() : std::string();
  const bool openWasListed = !open.empty() && listed(open);
  refreshCOM();
  SviCOMovi->setCurrentIndex(link::selectAfterRefresh(portPaths(), remembered));
  // The connected port left the list: its device is gone, whether or not a read noticed.
  if (openWasListed && !listed(open)) conn_->markGone();
}

void TForm1::portGone() {
  // A running operation ends by itself at its next wait; after it the port is closed.
  if (closing_ || runner_->running() || !conn_->isOpen()) return;
  // A run or capture waits on nothing: its stop finds no answer at once and ends it.
  if (controls_ == ControlSet::Running) return startClick();
  session_->disconnect();
  applySet(ControlSet::Idle);
  showFailure(device::Error(device::ErrorCode::PortGone, link::portLabel(session_->portName())));
}

void TForm1::PromeniModel() {
  const int family = cbFamily->currentIndex();
  cbModel->clear();
  for (const auto& name : device::modelNames(family)) cbModel->addItem(QString::fromStdString(name));
  cbModel->setCurrentIndex(cbModel->count() > 0 ? 0 : -1);
  // Another family starts stopped.
  if (session_) session_->setRunState(RunState::Stopped);
  bStart->setText(QString::fromStdString(startCaption(family, RunState::Stopped)));
}

void TForm1::cbFamilyChange() { PromeniModel(); }

// ---- click handlers ----------------------------------------------------------------------

bool TForm1::operationRunning() const { return runner_->running(); }

void TForm1::runClick(Button clicked, int family, const std::function<std::optional<device::Error>()>& op,
                      FileStep fileStep) {
  showFailure(std::nullopt);
  const ControlSet before = controls_;
  applySet(ControlSet::Busy);
  std::optional<device::Error> failure;
  std::optional<QString> unexpected;
  runner_->run([&] {
    // Operations report their failures as values; anything thrown past them (memory ran out)
    // is shown rather than ending the program, the controls left as a file error leaves them.
    try {
      failure = op();
    } catch (const std::exception& e) {
      unexpected = QString::fromLocal8Bit(e.what());
    }
  });
  if (unexpected) {
    if (closing_) return;
    QMessageBox::critical(this, windowTitle(), *unexpected);
    applySet(setAfterFileError(fileStep, before));
    return;
  }
  if (failure && failure->isFileError()) {
    if (closing_) return;
    showFileError(this, windowTitle(), *failure);
    applySet(setAfterFileError(fileStep, before));
    return;
  }
  if (const auto set = setAfter(clicked, family, session_->runState(), failure.has_value())) applySet(*set);
  showFailure(failure);
}

void TForm1::showFailure(const std::optional<device::Error>& error) {
  const std::string port = link::portLabel(session_->portName());
  statusLine_->setText(error ? QString::fromStdString(statusSentence(*error, port)) : QString());
  // The gauge's count stays as the step left it; its look tells it did not succeed.
  Gauge1->setFailed(error.has_value());
}

QString TForm1::statusText() const { return statusLine_->text(); }

device::Selection TForm1::selection() const {
  return {cbFamily->currentIndex(), cbModel->currentIndex(), rgDebugItems->checkedId() > 0};
}

void TForm1::imageClick(const ImageClick& click, const ImageOperation& op,
                        const std::function<bool(const std::string& path)>& ready) {
  QString path;
  if (click.dialog != Dialog::None) {
    path = chooseFile(click.dialog == Dialog::Save);
    if (path.isEmpty()) return;
  }
  if (ready && !ready(fileArgument(path))) return;
  std::optional<std::vector<std::uint8_t>> kept;
  runClick(click.button, click.family, [&]() -> std::optional<device::Error> {
    Kept r = op(fileArgument(path));
    if (!r) return r.error();
    kept = std::move(r.value());
    return std::nullopt;
  }, click.fileStep);
  if (kept && !closing_) keepImage(std::move(*kept), click.titleNamesFile ? click.title + path : click.title);
}

namespace {

// The file read for target, then op on it; a file that cannot be read ends there.
template <class Op>
auto withFile(const std::string& path, const image::Target& target, Op&& op)
    -> decltype(op(std::declval<const image::TargetImage&>())) {
  const auto file = device::loadImage(path, target, {});
  if (!file) return file.error();
  return op(file.value());
}

// The bytes a check read, which the hex view keeps.
template <class T>
device::Result<std::vector<std::uint8_t>> bytesRead(device::Result<T> r, std::vector<std::uint8_t> T::*bytes) {
  if (!r) return r.error();
  return std::move(r.value().*bytes);
}

}  // namespace

std::optional<TForm1::ChosenFile> TForm1::chosenFile(const std::string& path, const image::Target& target,
                                                   const QString& verb) {
  // Busy while it reads, so that no other click starts meanwhile; then as it was, since
  // nothing has been done yet.
  const ControlSet before = controls_;
  applySet(ControlSet::Busy);
  std::optional<ChosenFile> file;
  std::optional<QString> unexpected;
  runner_->run([&] {
    try {
      file = device::loadImage(path, target, {});
    } catch (const std::exception& e) {
      unexpected = QString::fromLocal8Bit(e.what());
    }
  });
  if (closing_) return std::nullopt;
  applySet(before);
  if (unexpected) {
    QMessageBox::critical(this, windowTitle(), *unexpected);
    return std::nullopt;
  }
  if (!*file || !file->value().longer(target)) return file;
  // Only a BIN file gets here (records past the target are refused as they are read): its
  // first bytes would go and the rest be dropped, which the user says yes to or not.
  QMessageBox ask(QMessageBox::Question, windowTitle(),
                  QStringLiteral("The file has %1 bytes; %2 holds %3. %4 its first %3 bytes?")
                      .arg(static_cast<qulonglong>(file->value().length))
                      .arg(QString::fromStdString(target.name))
                      .arg(static_cast<qulonglong>(target.size))
                      .arg(verb),
                  QMessageBox::Cancel, this);
  QPushButton* agree = ask.addButton(verb, QMessageBox::AcceptRole);
  ask.setDefaultButton(QMessageBox::Cancel);
  ask.exec();
  if (ask.clickedButton() != agree || closing_) return std::nullopt;
  return file;
}

void TForm1::connectClick(Button clicked) {
  const std::string port = currentPort().toStdString();
  if (port.empty()) return;  // no port to connect to: nothing happens, nothing is saved
  upisiReg();
  const std::string baud = cbBaud->currentText().toStdString();
  const auto as = clicked == Button::bInfo ? device::ConnectAs::Spy : device::ConnectAs::Programmer;
  runClick(clicked, cbFamily->currentIndex(),
           [&] { return device::bInfoClick(*session_, as, port, baud).failure(); });
}

void TForm1::uploadClick() {
  emulator::uploadPrologue(*session_);
  std::optional<ChosenFile> file;
  std::optional<std::vector<std::uint8_t>> uploaded;
  imageClick({Button::bUpload, device::kFamilyMicrowire, Dialog::Open, FileStep::Midway, QStringLiteral("Uploaded: "), true},
             [this, &file, &uploaded](const std::string&) -> Kept {
               if (!*file) return file->error();
               Kept r = emulator::bUploadClick(*session_, file->value().bytes);
               if (r) uploaded = r.value();
               return r;
             },
             [this, &file](const std::string& path) {
               file = chosenFile(path, emulator::emulatorTarget(session_->device().signature), QStringLiteral("Upload"));
               return file.has_value();
             });
  if (uploaded) emulatorImage_ = std::move(uploaded);
}

void TForm1::downloadClick() {
  emulator::downloadPrologue(*session_);
  std::optional<std::vector<std::uint8_t>> downloaded;
  imageClick({Button::bDownload, device::kFamilyMicrowire, Dialog::Save, FileStep::Midway, QStringLiteral("Downloaded: "), true},
             [this, &downloaded](const std::string& path) {
               auto r = emulator::bDownloadClick(*session_, device::saveTo(path, {}));
               if (r) downloaded = r.value();
               return r;
             });
  if (!downloaded) return;
  // What the last traced run changed is read against the image it started with.
  traceRecord_->downloaded(*downloaded);
  emulatorImage_ = std::move(downloaded);
}

void TForm1::startClick() {
  const device::Selection sel = selection();
  if (sel.family == device::kFamilyMicrowire && session_->runState() == RunState::Stopped)
    traceRecord_->start(trace::Geometry::ofModel(sel.model).value_or(trace::Geometry{}), sel.trace,
                        emulatorImage_);
  runClick(Button::bStart, sel.family, [&] { return emulator::bStartClick(*session_, sel, snif_).failure(); });
  // A failed start or stop turns the state over too, as the caption always showed.
  bStart->setText(QString::fromStdString(startCaption(sel.family, session_->runState())));
}

void TForm1::traceViewClick() {
  if (!traceView_) traceView_ = std::make_unique<TraceView>(*traceRecord_);
  traceView_->show();
  traceView_->raise();
  traceView_->activateWindow();
}

void TForm1::readClick() {
  const device::Selection sel = selection();
  imageClick({Button::bReadEE, sel.family, Dialog::Save, FileStep::Midway, QStringLiteral("Read: "), true},
             [this, sel](const std::string& path) {
               return programmer::bReadEEClick(*session_, sel, device::saveTo(path, {}));
             });
}

void TForm1::writeClick() {
  const device::Selection sel = selection();
  std::optional<ChosenFile> file;
  imageClick({Button::bWriteEE, sel.family, Dialog::Open, FileStep::Midway, QStringLiteral("Written: "), true},
             [this, sel, &file](const std::string& path) -> Kept {
               // First, as ever: a file that could not be read fails after this line.
               session_->report.logLine({device::Phrase::Writing, path});
               if (!*file) return file->error();
               return programmer::bWriteEEClick(*session_, sel, file->value().bytes);
             },
             [this, sel, &file](const std::string& path) {
               file = chosenFile(path, programmer::chipTarget(sel), QStringLiteral("Write"));
               return file.has_value();
             });
}

void TForm1::verifyChipClick() {
  const device::Selection sel = selection();
  imageClick({Button::bReadEE, sel.family, Dialog::Open, FileStep::First, QStringLiteral("Chip")},
             [this, sel](const std::string& path) {
               return withFile(path, programmer::chipTarget(sel), [&](const image::TargetImage& file) {
                 session_->report.logLine({device::Phrase::Verifying, path});
                 // The whole file counts: one longer than the chip never verifies.
                 return bytesRead(programmer::verifyChip(*session_, sel, file.bytes, file.length),
                                  &programmer::Verification::chip);
               });
             });
}

void TForm1::eraseChipClick() {
  const device::Selection sel = selection();
  const QString question = QStringLiteral("Erase the %1 chip? Every one of its %2 bytes becomes FF.")
                               .arg(cbModel->currentText())
                               .arg(device::modelSize(sel.family, sel.model));
  if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  imageClick({Button::bWriteEE, sel.family, Dialog::None, FileStep::Midway, QStringLiteral("Chip")},
             [this, sel](const std::string&) {
               return bytesRead(programmer::eraseChip(*session_, sel), &programmer::ChipCheck::chip);
             });
}

void TForm1::blankCheckClick() {
  const device::Selection sel = selection();
  imageClick({Button::bReadEE, sel.family, Dialog::None, FileStep::Midway, QStringLiteral("Chip")},
             [this, sel](const std::string&) {
               return bytesRead(programmer::blankCheckChip(*session_, sel), &programmer::ChipCheck::chip);
             });
}

void TForm1::compareEmulatorClick() {
  imageClick({Button::bDownload, device::kFamilyMicrowire, Dialog::Open, FileStep::First, QStringLiteral("Emulator")},
             [this](const std::string& path) {
               return withFile(path, emulator::emulatorTarget(session_->device().signature),
                               [&](const image::TargetImage& file) {
                                 session_->report.logLine({device::Phrase::Verifying, path});
                                 // Over the file's whole length: a longer one never matches.
                                 return bytesRead(emulator::compareEmulator(*session_, file.bytes, file.length),
                                                  &emulator::Comparison::memory);
                               });
             });
}

void TForm1::remotePortsClick() {
  RemotePortsDialog d(remotePorts_, this);
  d.exec();
  if (d.ports() == remotePorts_) return;
  remotePorts_ = d.ports();
  upisiReg();
  onPortsChanged();  // the list as after a hot-plug change, keeping the chosen port
}

void TForm1::hexViewFileClick() {
  const QString path = chooseFile(false);
  if (path.isEmpty()) return;
  if (HexView* view = HexView::openFile(path, false, this)) attachView(view)->show();
}

void TForm1::hexViewLastClick() {
  if (lastImage_.empty()) return;
  attachView(HexView::open(lastImage_, lastImageTitle_, lastImageWords_, this))->show();
}

void TForm1::keepImage(std::vector<std::uint8_t> bytes, const QString& title) {
  lastImage_ = std::move(bytes);
  lastImageTitle_ = title;
  // A 16-bit Microwire model's image reads best as words.
  const device::Selection sel = selection();
  lastImageWords_ = sel.family == device::kFamilyMicrowire && sel.model >= 0 &&
                    static_cast<std::size_t>(sel.model) < device::ee_microwire.size() &&
                    device::ee_microwire[static_cast<std::size_t>(sel.model)].word_bits == 16;
  hexViewLastAction_->setEnabled(!lastImage_.empty());
}

void TForm1::disconnectClick() {
  if (runner_->running()) return;
  session_->disconnect();
  applySet(ControlSet::Idle);
}

QFileDialog* TForm1::dialog(bool save) {
  QFileDialog*& d = save ? SaveDialog1 : OpenDialog1;
  if (d) return d;
  d = new QFileDialog(this, save ? QStringLiteral("Save BIN file") : QStringLiteral("Select BIN File"));
  d->setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
  d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // BIN first, as ever, by its pattern alone; the record formats are read and written by their
  // extension.
  QStringList filters;
  for (const image::DialogFilter& f : image::imageFilters())
    filters << QString::fromStdString(f.format == image::Format::Binary ? f.patterns : f.text());
  filters << QStringLiteral("*.*");
  d->setNameFilters(filters);
  d->setDefaultSuffix(QStringLiteral("bin"));
  d->setSizeGripEnabled(true);
  d->selectFile(QStringLiteral("*.bin"));
  return d;
}

QString TForm1::chooseFile(bool save) {
  QFileDialog* d = dialog(save);
  const int result = d->exec();
  // The name box's completer can leave its popup open when Return accepts the dialog; the
  // dialog is kept for next time, and so would the popup, swallowing the next click.
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  if (result != QDialog::Accepted) return {};
  const QStringList files = d->selectedFiles();
  if (files.isEmpty()) return {};
  d->selectFile(files.first());  // offered the next time
  return files.first();
}

// ---- reports ------------------------------------------------------------------------------

device::Reporter& TForm1::report() { return *report_; }

void TForm1::applySet(ControlSet set) {
  controls_ = set;
  const Enables on = enablesOf(set);
  for (std::size_t i = 0; i < kControlCount; ++i) control(static_cast<Control>(i))->setEnabled(on[i]);
  for (QAction* a : {verifyChipAction_, eraseChipAction_, blankCheckAction_})
    a->setEnabled(on[static_cast<std::size_t>(Control::bReadEE)]);
  compareEmulatorAction_->setEnabled(on[static_cast<std::size_t>(Control::bDownload)]);
  Q_EMIT deviceTargetsChanged(on[static_cast<std::size_t>(Control::bWriteEE)], on[static_cast<std::size_t>(Control::bUpload)]);
}

}  // namespace quillet::app
