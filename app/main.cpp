#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>
#include <string_view>

#include "app/unit1.h"
#include "quillet/version.h"

int main(int argc, char** argv) {
  // --help and --version only print, so they need no display: without one, QApplication would
  // abort before the parser could answer (a terminal over ssh, a package check).
  bool textOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--port" || a == "-port") {
      ++i;  // its value, whatever it looks like
      continue;
    }
    textOnly = textOnly || a == "-h" || a == "--help" || a == "--help-all" || a == "-v" || a == "--version";
  }
  const std::unique_ptr<QCoreApplication> app =
      textOnly ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quillet"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
  // The installed desktop entry: Wayland compositors take the window's icon and name from it.
  QGuiApplication::setDesktopFileName(QStringLiteral("test.korvale.quillet"));
  QCommandLineParser args;
  args.setApplicationDescription(
      QStringLiteral("The Tessaly's window: emulate a Microwire EEPROM, sniff an I2C bus, read and write "
                     "93Cxx/24Cxx chips."));
  args.addHelpOption();
  args.addVersionOption();
  const QCommandLineOption port(QStringLiteral("port"),
                                QStringLiteral("Select PORT (a path, or a name the port list shows) at start, "
                                               "over the saved choice; none when the list does not hold it."),
                                QStringLiteral("PORT"));
  args.addOption(port);
  args.process(*app);
  quillet::app::TForm1 form;  // at (0, 0) unless the saved settings place it elsewhere
  form.setStartPort(args.value(port).toStdString());
  form.show();
  return app->exec();
}
