// The desktop program's command line, parsed and run as a real process.
#include "DesktopTest.h"

#include "app/U_CommandLine.h"

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

class CommandLineTest : public QObject {
  Q_OBJECT
 private slots:
  // The @EXISTING@ and @LIST@ placeholders stand for paths in a temporary folder, filled in by
  // `parses` before parsing.
  void parses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("autoBuild");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("shutdown");
    // Options take one or two dashes, and -close and -shutdown are flags without a value.
    QTest::newRow("file, auto, close") << QStringList{"-file=clip.mkv", "-auto=true", "-close"} << QStringList{"clip.mkv"}
                                       << true << true << false;
    QTest::newRow("auto in any case, shutdown") << QStringList{"--file=a.avi", "-auto=TRUE", "-shutdown"}
                                                << QStringList{"a.avi"} << true << false << true;
    // "/" begins an absolute path, never an option.
    QTest::newRow("a slash is no option sign") << QStringList{"--file=a.avi", "/auto=TRUE"} << QStringList{"a.avi"}
                                               << false << false << false;
    // Only the word true, in any case, turns the automatic build on; "yes" leaves it off.
    QTest::newRow("auto other than true") << QStringList{"-auto=yes", "-file=a.avi"} << QStringList{"a.avi"} << false
                                          << false << false;
    // A plain name is kept only if it names an existing file, so missing.avi is dropped.
    QTest::newRow("plain names that exist") << QStringList{"@EXISTING@", "missing.avi"} << QStringList{"@EXISTING@"}
                                            << false << false << false;
    QTest::newRow("file wins over plain names") << QStringList{"@EXISTING@", "-file=b.mkv"} << QStringList{"b.mkv"}
                                                << false << false << false;
    // The list file mixes CRLF and LF line ends and ends in a blank line, yet it yields exactly
    // the two names, with the space in the second name kept.
    QTest::newRow("a list file") << QStringList{"-fl=@LIST@"} << QStringList{"one.avi", "two words.mkv"} << false
                                 << false << false;
  }
  void parses() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, files);
    QFETCH(bool, autoBuild);
    QFETCH(bool, close);
    QFETCH(bool, shutdown);
    TempDir dir;
    const std::string existing = (dir / "here.mkv").string(), list = (dir / "list.txt").string();
    WriteFile(existing, "x");
    WriteFile(list, "one.avi\r\ntwo words.mkv\n\n");
    // The string is taken by value, so the chained replace calls change a copy and leave the
    // table's row as it was.
    auto fill = [&](QString s) {
      return s.replace("@EXISTING@", QString::fromStdString(existing)).replace("@LIST@", QString::fromStdString(list));
    };
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(fill(a).toStdString());
    const TCommandLine c = ParseCommandLine(argv);
    QStringList got;
    for (const auto& f : c.files) got << QString::fromStdString(f.string());
    QStringList want;
    for (const QString& f : files) want << fill(f);
    QCOMPARE(got, want);
    QCOMPARE(c.autoBuild, autoBuild);
    QCOMPARE(c.close, close);
    QCOMPARE(c.shutdown, shutdown);
  }

  // The program runs offscreen from the clip's folder, so the relative -file name resolves there,
  // and -close makes it exit after the build.
  void autoRunBuildsAndExits() {
    TDesktopEnv env;
    QVERIFY(MakeClip(env.dir / "clip.mkv", 2));
    const std::string command = "cd '" + env.dir.path().string() + "' && QT_QPA_PLATFORM=offscreen '" +
                                VIDORIA_DESKTOP_BINARY + "' -file=clip.mkv -auto=true -close";
    std::string output;
    QCOMPARE(RunCommand(command, &output), 0);
    // The DVD folder is named after the clip's stem and sits in the working folder.
    const fs::path dvd = env.work / "clip";
    QVERIFY(fs::exists(dvd / "VIDEO_TS" / "VIDEO_TS.IFO"));
    // The same checks as the command line's folders: libdvdread (through lsdvd) reads
    // every table without a complaint, and mpv plays the title without an error.
    QCOMPARE(RunCommand("lsdvd -x '" + dvd.string() + "' 2>&1", &output), 0);
    QVERIFY2(output.find("Title: 01") != std::string::npos, output.c_str());
    QVERIFY2(output.find("CHECK_VALUE") == std::string::npos, output.c_str());
    std::string played;
    // grep -ci counts the lines that mention an error in any case; since grep exits with 1 when it
    // finds none, "|| true" keeps the command's status at 0, and the output must then be exactly
    // "0".
    QCOMPARE(RunCommand("mpv --no-config --vo=null --ao=null --length=1 --dvd-device='" + dvd.string() +
                            "' dvd://0 2>&1 | grep -ci 'error' || true",
                        &played),
             0);
    QCOMPARE(played, std::string("0\n"));
  }
};

QTEST_MAIN(CommandLineTest)
#include "CommandLine_test.moc"
