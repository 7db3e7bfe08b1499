#pragma once
// What the desktop tests share: a private configuration and state folder with a working
// folder inside, media made with ffmpeg, and ways to reach the window's editors and
// questions the way a user would.

#include "support/TestSupport.h"

#include "app/C_Logger.h"
#include "desktop/C_LangApply.h"
#include "engine/U_DurationScan.h"
#include "project/U_AuteurSettings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace vidoria::test {

struct TDesktopEnv {
  TempDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
  // Instance slots and sockets of its own: programs started by other tests never take
  // this test's command lines.
  ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "runtime").string()};
  std::filesystem::path work = dir / "work";

  TDesktopEnv() {
    std::filesystem::create_directory(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    WriteFile(dir / "config" / "Qor" / "Vidoria" / "vidoria.ini",
              std::string("[") + TAuteurSettings::kSettingsKey + "]\nGen_Workingfolder=" + work.string() +
                  "\nGen_CheckForUpdate=0\n");
  }
};

// A clip of `seconds` with a test picture and a tone.
// The program started in the language of `locale` (English for "C").
struct TLanguageEnv : TDesktopEnv {
  ScopedEnv packs{"VIDORIA_LANG_DIR", VIDORIA_LANG_PACK_DIR};
  ScopedEnv lcAll{"LC_ALL", ""};
  ScopedEnv lcMessages{"LC_MESSAGES", ""};
  ScopedEnv lang;
  explicit TLanguageEnv(const char* locale) : lang("LANG", locale) {}
  ~TLanguageEnv() { ApplyLanguagePack(nullptr); }
};

// The names of the settings that differ between two sets, space-separated.
inline std::string SettingsDiff(const TAuteurSettings& a, const TAuteurSettings& b) {
  std::string diff;
#define VIDORIA_DIFF(kind, type, name, def, lo, hi, dialog) \
  if (!(a.name() == b.name())) diff += std::string(#name) + " ";
  VIDORIA_SETTINGS(VIDORIA_DIFF)
#undef VIDORIA_DIFF
  return diff;
}

// A duration question answered at once: one second.
class TFixedScan : public IDurationScan {
 public:
  explicit TFixedScan(std::filesystem::path name) : name_(std::move(name)) {}
  const std::filesystem::path& FileName() const override { return name_; }
  int64_t Scan(const TProgress&) override { return 1000000; }
  void Stop() override {}
  bool Complete() const override { return true; }

 private:
  std::filesystem::path name_;
};

// Whether some entry of the log holds `part`.
inline bool Logged(TLog& log, const std::string& part) {
  for (size_t i = 0; i < log.Count(); ++i)
    if (log.Entry(i).Text.find(part) != std::string::npos) return true;
  return false;
}

inline bool MakeClip(const std::filesystem::path& file, int seconds, const std::string& extra = "-c:v mpeg4 -c:a ac3") {
  return MakeMedia(file, "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t " +
                             std::to_string(seconds) + " " + extra);
}

// Opens the editor of `index` as F2 would and returns it.
inline QWidget* OpenEditor(QAbstractItemView& view, const QModelIndex& index) {
  view.setCurrentIndex(index);
  view.edit(index);
  for (QWidget* w : view.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) return w;
  return nullptr;
}

// The widget that takes the editor's typing (a spin box's line edit).
inline QWidget* TypingTarget(QWidget* editor) {
  if (auto* line = editor->findChild<QLineEdit*>()) return line;
  return editor;
}

// Under a real display (Xvfb) with VIDORIA_SCREENSHOT_DIR set, saves a picture of `w` as
// STEM<separator>100.png (or 200 with QT_SCALE_FACTOR=2), at `size` when one is given.
inline void Screenshot(QWidget& w, const QString& stem, const QString& separator, QSize size = {}) {
  const QString out = qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR");
  if (out.isEmpty()) return;
  if (size.isValid()) w.resize(size);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(300);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2" ? "200" : "100";
  QVERIFY(w.grab().save(out + "/" + stem + separator + scale + ".png"));
}

// Answers the next question box with `button` once it is up.
inline void AnswerNextQuestion(QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [button] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(button)->click();
  });
}

// Answers the question boxes that come up next, one button each, in order.
inline void AnswerQuestions(std::vector<QMessageBox::StandardButton> buttons) {
  auto* timer = new QTimer;
  auto rest = std::make_shared<std::vector<QMessageBox::StandardButton>>(std::move(buttons));
  QObject::connect(timer, &QTimer::timeout, [timer, rest] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || rest->empty()) return;
    const QMessageBox::StandardButton b = rest->front();
    rest->erase(rest->begin());
    if (QAbstractButton* button = box->button(b)) button->click();
    if (rest->empty()) timer->deleteLater();
  });
  timer->start(10);
}

}  // namespace vidoria::test
