// The preview panel: pictures of the selected file through the preview library, a
// slider that moves through the file, files that cannot be shown, the menu's pages and
// the pictures of a running conversion.

#include "DesktopTest.h"

#include "desktop/F_AuteurMain.h"
#include "desktop/PreviewPanel.h"
#include "desktop/SegmentTreeModel.h"

#include <QAction>
#include <QSlider>
#include <QTreeView>
#include <QtTest>

#include <QSet>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

using namespace vidoria;
namespace fs = std::filesystem;

namespace {
// The grey of the picture's middle (studio-range luma 30 + 40 s shows as about 1.164 x
// (Y - 16)).
int MiddleGrey(const QImage& image) { return qGray(image.pixel(image.width() / 2, image.height() / 2)); }

// Waits for the panel to hand back a picture of `width` × `height` after `change`.
bool PictureAfter(TPreviewPanel& panel, const std::function<void()>& change, int width, int height) {
  QSignalSpy arrived(&panel, &TPreviewPanel::PictureArrived);
  change();
  for (int i = 0; i < 100; ++i) {
    if (!arrived.isEmpty() && panel.Picture().width() == width && panel.Picture().height() == height) return true;
    arrived.wait(100);
  }
  return false;
}

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempDir> dir_;
  fs::path steps_;

 private slots:
  void initTestCase() {
    dir_ = std::make_unique<test::TempDir>();
    steps_ = *dir_ / "steps.mp4";
    QVERIFY(test::MakeMedia(steps_, "-f lavfi -i nullsrc=s=64x48:r=25:d=6 -vf \"geq=lum='30+40*floor(T)':cb=128:cr=128\" "
                                    "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p"));
  }

  void seekingToASecondShowsThatSecond() {
    TPreviewPanel panel;
    QVERIFY(panel.LibraryLoaded());
    QVERIFY(panel.ShowFile(steps_));
    QVERIFY(panel.Slider().isEnabled());
    QVERIFY(std::abs(panel.Slider().maximum() - 6000) <= 100);
    for (int s : {4, 1, 3}) {
      QSignalSpy arrived(&panel, &TPreviewPanel::PictureArrived);
      panel.Slider().setValue(s * 1000 + 500);
      QTRY_VERIFY(!arrived.isEmpty());
      const int expected = static_cast<int>(1.164 * (30 + 40 * s - 16));
      QVERIFY2(std::abs(MiddleGrey(panel.Picture()) - expected) <= 8,
               qPrintable(QString("second %1: grey %2, not %3").arg(s).arg(MiddleGrey(panel.Picture())).arg(expected)));
    }
    if (const QString out = qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR"); !out.isEmpty()) {
      panel.resize(360, 320);
      panel.show();
      QVERIFY(QTest::qWaitForWindowExposed(&panel));
      QTest::qWait(200);
      QVERIFY(panel.grab().save(out + "/preview-panel-100.png"));
    }
  }

  void shortAndUnshowableFiles() {
    const fs::path second = *dir_ / "second.mkv", sound = *dir_ / "sound.mp3", broken = *dir_ / "broken.avi";
    QVERIFY(test::MakeMedia(second, "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4"));
    QVERIFY(test::MakeMedia(sound, "-f lavfi -i sine=d=1"));
    test::WriteFile(broken, "RIFF....AVI LIST" + std::string(2000, '\x7f'));
    TPreviewPanel panel;
    QVERIFY(panel.ShowFile(second));
    QVERIFY2(!panel.Slider().isEnabled(), "a one-second clip has nothing to move through");
    QVERIFY(!panel.ShowFile(sound));
    QVERIFY(!panel.ShowFile(broken));
    QVERIFY(!panel.ShowFile(*dir_ / "missing.mkv"));
    QCOMPARE(panel.Mode(), TPreviewMode::Logo);
  }

  // A pipe cannot seek: the panel shows what it can read and moving the slider neither
  // crashes nor hangs.
  void unseekableFile() {
    const fs::path pipe = *dir_ / "pipe.ts";
    QVERIFY(mkfifo(pipe.c_str(), 0600) == 0);
    // The writer gives up after a while, whether or not the panel opened the pipe.
    std::thread writer([&] {
      const std::string cmd = "timeout 30 ffmpeg -nostdin -loglevel quiet -y -f lavfi "
                              "-i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg2video -f mpegts '" +
                              pipe.string() + "'";
      (void)std::system(cmd.c_str());
    });
    {
      TPreviewPanel panel;
      if (panel.ShowFile(pipe)) QCOMPARE(panel.Mode(), TPreviewMode::InputFile);
      panel.Slider().setValue(panel.Slider().maximum() / 2);
      panel.Slider().setValue(0);
    }
    writer.join();
  }

  // The menu node shows the menu as the disc will: one slider position per page, the
  // page redrawn on every rename.
  void menuPages() {
    test::TDesktopEnv env;
    const fs::path clip = env.dir / "clip.mkv";
    QVERIFY(test::MakeMedia(clip, "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4"));
    TFrm_AuteurMain w;
    w.show();
    TPreviewPanel& panel = w.Preview();
    // Four titles at two a page are two pages: the last slider position is page 2.
    std::vector<fs::path> clips;
    for (const char* name : {"a.mkv", "b.mkv", "c.mkv", "d.mkv"}) {
      fs::copy_file(clip, env.dir / name);
      clips.push_back(env.dir / name);
    }
    w.AddPending(clips);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    QCOMPARE(w.Session().Project().Count(), size_t{4});
    w.Session().Menu().Set_entries_per_pages(2);
    QVERIFY(PictureAfter(panel, [&] { w.Tree().setCurrentIndex(w.TreeModel().index(0, 0)); }, 720, 540));
    QCOMPARE(int(panel.Mode()), int(TPreviewMode::MenuPage));
    QCOMPARE(panel.Details(), QString("Menu page #1"));
    QVERIFY(panel.Slider().isEnabled());
    QCOMPARE(panel.Slider().maximum(), 1);
    const QImage first = panel.Picture();
    QVERIFY(PictureAfter(panel, [&] { panel.Slider().setValue(1); }, 720, 540));
    QTRY_VERIFY(panel.Picture() != first);
    panel.ShowMenuPage(7);
    QCOMPARE(panel.Details(), QString("Menu page #2"));
    QCOMPARE(panel.Slider().value(), 1);

    const QImage before = panel.Picture();
    QVERIFY(PictureAfter(panel, [&] { w.TreeModel().setData(w.TreeModel().index(0, 0), QString("Holiday 2026"), Qt::EditRole); }, 720, 540));
    QTRY_VERIFY(panel.Picture() != before);
    QCOMPARE(panel.Details(), QString("Menu page #2"));
    test::Screenshot(w, "main-window-menu-preview", "-", QSize(1100, 620));

    // A title row shows its file.
    w.Tree().setCurrentIndex(w.TreeModel().SegmentIndex(0));
    QCOMPARE(panel.Mode(), TPreviewMode::InputFile);
    QVERIFY(PictureAfter(panel, [] {}, 160, 120));
    test::Screenshot(w, "main-window-file-preview", "-", QSize(1100, 620));
  }

  // While converting, the panel shows the pictures going to the encoder, at the disc's size.
  void conversionPictures() {
    test::TDesktopEnv env;
    const fs::path clip = env.dir / "steps.mkv";
    QVERIFY(test::MakeClip(clip, 4));
    TFrm_AuteurMain w;
    w.show();
    w.AddPending({clip});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    TPreviewPanel& panel = w.Preview();
    QSignalSpy arrived(&panel, &TPreviewPanel::PictureArrived);
    w.Command("Convert")->trigger();
    // The test picture at the disc's size, not a blank: many colours along its middle row.
    // (Until the first picture arrives the library shows its cleared, black frame.)
    const auto colours = [&panel] {
      const QImage shown = panel.Picture();
      QSet<QRgb> seen;
      if (panel.Mode() != TPreviewMode::Conversion || shown.width() != 720 || shown.height() != 576) return 0;
      for (int x = 0; x < shown.width(); x += 8) seen.insert(shown.pixel(x, shown.height() / 2) & 0xF0F0F0);
      return int(seen.size());
    };
    QTRY_VERIFY_WITH_TIMEOUT(colours() >= 4, 120000);
    test::Screenshot(w, "main-window-conversion-preview", "-", QSize(1100, 620));
    QTRY_VERIFY_WITH_TIMEOUT(!w.Workflow().Busy(), 240000);
    QVERIFY(w.Session().Succeeded());
  }

  void cleanupTestCase() { dir_.reset(); }
};

QTEST_MAIN(PreviewTest)
#include "Preview_test.moc"
