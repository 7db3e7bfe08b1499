// vidoria: the desktop program.
#include "desktop/F_AuteurMain.h"
#include "desktop/U_CommandLine.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
  // Answered before a display is needed, so it works on a server or in a script.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vidoria %s\n", VIDORIA_VERSION);
      return 0;
    }
  QApplication app(argc, argv);
  app.setApplicationName("Vidoria");
  app.setOrganizationName("Qor");
  app.setDesktopFileName("org.vidoria.Vidoria");
  app.setWindowIcon(QIcon::fromTheme("vidoria"));
  // The libraries' own chatter stays off the terminal; what matters reaches our log.
  av_log_set_level(AV_LOG_ERROR);
  std::vector<std::string> args;
  for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());
  vidoria::TFrm_AuteurMain window(vidoria::ParseCommandLine(args));
  window.show();
  const int rc = app.exec();
  return rc != 0 ? rc : window.ExitCode();
}
