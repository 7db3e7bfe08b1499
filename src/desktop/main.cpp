// vidoria: the desktop program.
#include "F_AuteurMain.h"
#include "app/U_AppInstances.h"
#include "app/U_CommandLine.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  // Answered before a display is needed, so it works on a server or in a script.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vidoria %s\n", VIDORIA_VERSION);
      return 0;
    }
  // At most four instances run; a further start hands its command line to the first of
  // them and ends before any window appears.
  const std::vector<std::string> raw(argv + 1, argv + argc);
  vidoria::TAppInstance instance;
  if (!instance.Acquire()) {
    if (instance.Full()) {
      std::error_code ec;
      const std::filesystem::path here = std::filesystem::current_path(ec);
      std::string error;
      if (vidoria::ForwardCommandLine(instance.Folder(), raw, here, &error) >= 0) return 0;
      std::fprintf(stderr, "vidoria: four instances are running and none took the command line: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "vidoria: other programs cannot reach this instance: %s\n", instance.Error().c_str());
  }
  QApplication app(argc, argv);
  app.setApplicationName("Vidoria");
  app.setOrganizationName("Qor");
  app.setDesktopFileName("org.vidoria.Vidoria");
  app.setWindowIcon(QIcon::fromTheme("vidoria"));
  vidoria::QuietenMediaLibraries();
  std::vector<std::string> args;
  for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());
  vidoria::TFrm_AuteurMain window(vidoria::ParseCommandLine(args));
  if (instance.Number() >= 0) window.AttachInstance(instance);
  window.show();
  const int rc = app.exec();
  return rc != 0 ? rc : window.ExitCode();
}
