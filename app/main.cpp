#include <QApplication>
#include <QCommandLineParser>

#include "app/unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser args;
  args.addHelpOption();
  const QCommandLineOption port(QStringLiteral("port"),
                                QStringLiteral("Select PORT (a path, or a name the port list shows) at start, "
                                               "over the saved choice; none when the list does not hold it."),
                                QStringLiteral("PORT"));
  args.addOption(port);
  args.process(app);
  quillet::app::TForm1 form;  // at (0, 0) unless the saved settings place it elsewhere
  form.setStartPort(args.value(port).toStdString());
  form.show();
  return app.exec();
}
