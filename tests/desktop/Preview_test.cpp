// The preview panel: pictures of the selected file through the preview library, a
// slider that moves through the file, and files that cannot be shown.

#include "desktop/PreviewPanel.h"

#include "support/TestSupport.h"

#include <QSlider>
#include <QtTest>

using namespace vidoria;
namespace fs = std::filesystem;

namespace {
// The grey of the picture's middle (studio-range luma 30 + 40 s shows as about 1.164 x
// (Y - 16)).
int MiddleGrey(const QImage& image) { return qGray(image.pixel(image.width() / 2, image.height() / 2)); }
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
  }

  void cleanupTestCase() { dir_.reset(); }
};

QTEST_MAIN(PreviewTest)
#include "Preview_test.moc"
