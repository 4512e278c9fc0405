// Times the window's chip write and read of a "24c1024" against tessaly-sim paced as a 4 Mbaud
// line: from the file dialog's OK to the click's end, when the log shows the last line. The
// same figures as bench/cli_bench.py gives for the command line, for the window.
//
//   QT_QPA_PLATFORM=offscreen build-rel/bench/window_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/settings.h"
#include "app/unit1.h"
#include "device/catalogue.h"
#include "link/clock.h"
#include "link/port_list.h"
#include "tests/sim_process.h"

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

// Types path into the next file dialog and accepts it; t0 is when it was accepted.
void answerNextDialog(const QString& path, Clock::time_point& t0) {
  auto* poll = new QTimer;
  poll->setInterval(1);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, path, &t0] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    poll->stop();
    poll->deleteLater();
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    t0 = Clock::now();
    static_cast<QDialog*>(d)->accept();
  });
  poll->start();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::TempRuntimeDir runtime;  // the simulator announces there, the log spills there
  const std::string work = runtime.path();
  setenv("XDG_CACHE_HOME", work.c_str(), 1);
  testing::SimProcess sim({"--line-rate", "4000000"});
  const std::string port = sim.announced();
  if (port.empty()) {
    std::fprintf(stderr, "tessaly-sim did not announce a port\n");
    return 1;
  }

  const std::string chip = work + "/chip.bin";
  {
    std::vector<char> bytes(131072);
    std::mt19937 rng(7);
    for (char& b : bytes) b = static_cast<char>(rng());
    std::ofstream(chip, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  QApplication qapp(argc, argv);
  std::filesystem::create_directories(work + "/ports");
  app::TForm1 form(link::systemPortOpener(), link::SystemClock::instance(), [port] { return std::vector{port}; },
                   app::SettingsStore(QString::fromStdString(work + "/quillet.ini")),
                   {work + "/ports"});
  form.show();
  auto* family = form.findChild<QComboBox*>(QStringLiteral("cbFamily"));
  family->setCurrentIndex(device::kFamilyI2C);
  Q_EMIT family->activated(device::kFamilyI2C);  // as a user's choice does
  auto* model = form.findChild<QComboBox*>(QStringLiteral("cbModel"));
  model->setCurrentIndex(model->findText(QStringLiteral("24c1024"), Qt::MatchFixedString));
  if (model->currentText().compare(QStringLiteral("24c1024"), Qt::CaseInsensitive) != 0) {
    std::fprintf(stderr, "no 24c1024 among the models\n");
    return 1;
  }
  const auto click = [&](const char* name) { form.findChild<QPushButton*>(QLatin1String(name))->click(); };
  click("bInfoProg");
  if (!form.findChild<QPushButton*>(QStringLiteral("bWriteEE"))->isEnabled()) {
    std::fprintf(stderr, "connect failed: %s\n", qPrintable(form.logLines().join(u'|')));
    return 1;
  }

  // The setup exchange (10 bytes), then 135-byte frames out and 3-byte replies back.
  const double writeWire = (10 + 1024.0 * (135 + 3)) * 10 / 4e6;
  const double readWire = (10 + 9 + 131072.0) * 10 / 4e6;  // the setup, the request, the raw stream
  std::vector<double> writes, reads;
  for (int r = 0; r < rounds; ++r) {
    for (const bool reading : {false, true}) {
      Clock::time_point t0;
      std::filesystem::remove(work + "/back.bin");  // no "replace?" question
      answerNextDialog(QString::fromStdString(reading ? work + "/back.bin" : chip), t0);
      click(reading ? "bReadEE" : "bWriteEE");
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      const QStringList log = form.logLines();
      const QString last = log.size() >= 2 ? log[log.size() - 2] : QString();
      if (!last.startsWith(reading ? QStringLiteral("Saved to file:") : QStringLiteral("Writed."))) {
        std::fprintf(stderr, "%s failed: %s\n", reading ? "read" : "write", qPrintable(last));
        return 1;
      }
      (reading ? reads : writes).push_back(s);
    }
  }
  std::error_code ec;
  if (std::filesystem::file_size(work + "/back.bin", ec) != 131072) {
    std::fprintf(stderr, "the read gave no 131072-byte file: %s\n", qPrintable(form.logLines().join(u'|')));
    return 1;
  }

  std::printf("the window against tessaly-sim --line-rate 4000000, median of %d\n", rounds);
  std::printf("%-20s %8s %8s %6s\n", "transfer", "time s", "wire s", "ratio");
  std::printf("%-20s %8.3f %8.3f %6.2f\n", "chip write 24c1024", median(writes), writeWire, median(writes) / writeWire);
  std::printf("%-20s %8.3f %8.3f %6.2f\n", "chip read 24c1024", median(reads), readWire, median(reads) / readWire);
  form.close();
  return 0;
}
