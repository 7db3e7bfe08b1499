// A file preview opens at the middle of the file, and shows the title's subtitles as the
// disc will: an attached text file's event drawn by the disc's own subtitle renderer.

#include "DesktopTest.h"

#include "desktop/F_AuteurMain.h"
#include "desktop/PreviewPanel.h"
#include "desktop/SegmentTreeModel.h"
#include "engine/U_SubtitlePreview.h"

#include <QSlider>
#include <QTreeView>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

// Pixels of the lower third that the overlay made much brighter than the file's picture
// (the subtitle's white text), counted on every second pixel.
int SubtitlePixels(const TPreviewPanel& panel) {
  const QImage shown = panel.ShownPicture(), plain = panel.Picture();
  if (shown.isNull() || shown.size() != plain.size()) return -1;
  int n = 0;
  for (int y = shown.height() * 2 / 3; y < shown.height(); y += 2)
    for (int x = 0; x < shown.width(); x += 2)
      if (qGray(shown.pixel(x, y)) > qGray(plain.pixel(x, y)) + 60) ++n;
  return n;
}

}  // namespace

class PreviewSubtitlesTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TDesktopEnv> env_;
  fs::path clip_, srt_;

 private slots:
  void initTestCase() {
    env_ = std::make_unique<TDesktopEnv>();
    // A dark picture, so that white text shows against it; its grey tells the second.
    clip_ = env_->dir / "steps.mkv";
    QVERIFY(MakeMedia(clip_, "-f lavfi -i nullsrc=s=320x240:r=25:d=8 -f lavfi -i sine=d=8 "
                             "-vf \"geq=lum='20+10*floor(T)':cb=128:cr=128\" -c:v mpeg4 -q:v 2 -g 25 -c:a ac3 -shortest"));
    srt_ = env_->dir / "words.srt";  // not the clip's name: not attached with it
    WriteFile(srt_, "1\n00:00:03,000 --> 00:00:05,000\nMIDDLE OF THE FILE\n\n2\n00:00:06,000 --> 00:00:07,000\nlater\n");
  }

  // The panel alone: the slider and the picture are at the middle, not at 0.
  void fileOpensAtItsMiddle() {
    TPreviewPanel panel;
    QVERIFY(panel.LibraryLoaded());
    QSignalSpy arrived(&panel, &TPreviewPanel::PictureArrived);
    QVERIFY(panel.ShowFile(clip_));
    QVERIFY2(std::abs(panel.Slider().value() - 4000) <= 100, qPrintable(QString::number(panel.Slider().value())));
    QCOMPARE(panel.PositionMs(), panel.Slider().value());
    QTRY_VERIFY(!arrived.isEmpty() && panel.Picture().width() == 320);
    // Second 4: luma 60, about 51 on screen (second 0 would be about 5).
    // Second 3 or 4 (the picture on screen at 4.0 s may be the last of second 3): grey
    // 40 or 51; the first second would be 5.
    const int grey = qGray(panel.Picture().pixel(160, 120));
    QVERIFY2(grey >= 34 && grey <= 58, qPrintable(QString::number(grey)));
    QVERIFY(panel.Details().contains("00:00:04"));
  }

  // The façade draws the event on screen at a moment, and nothing between events.
  void subtitlePictureAtAMoment() {
    TVideoSegmentstorage seg;
    seg.External_Subts.Add().filename = srt_.string();
    TAuteurSettings settings;
    TSubtitlePreview preview;
    QVERIFY(preview.Load(seg, settings));
    TBitmap32 picture;
    std::string text;
    QVERIFY(preview.PictureAt(4000, true, picture, &text));
    QCOMPARE(picture.Width(), 720);
    QCOMPARE(picture.Height(), 576);
    QCOMPARE(text, std::string("MIDDLE OF THE FILE"));
    int opaqueLow = 0, opaqueHigh = 0;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        if (AlphaComponent(picture.Pixel(x, y)) > 128) (y > picture.Height() / 2 ? opaqueLow : opaqueHigh)++;
    QVERIFY2(opaqueLow > 200, "the text is drawn near the bottom, where the disc shows it");
    QCOMPARE(opaqueHigh, 0);
    QVERIFY(!preview.PictureAt(5500, true, picture, &text));
    QVERIFY(picture.Empty());
    QVERIFY(preview.PictureAt(6500, false, picture, &text));
    QCOMPARE(picture.Height(), 480);
    QCOMPARE(text, std::string("later"));
    // A title without text subtitles has nothing to show.
    TVideoSegmentstorage none;
    QVERIFY(!preview.Load(none, settings));
    QVERIFY(!preview.PictureAt(4000, true, picture));
  }

  // In the window: the title's preview opens at the middle with the subtitle over it.
  void windowShowsSubtitleOverThePicture() {
    TFrm_AuteurMain w;
    w.show();
    w.AddPending({clip_});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    TPreviewPanel& panel = w.Preview();
    w.Tree().setCurrentIndex(w.TreeModel().SegmentIndex(0));
    QTRY_VERIFY(panel.Mode() == TPreviewMode::InputFile && !panel.Picture().isNull());
    QVERIFY(std::abs(panel.PositionMs() - 4000) <= 100);
    QCOMPARE(SubtitlePixels(panel), 0);  // no subtitle attached yet
    w.AddPending({srt_}, 0);
    QCOMPARE(w.Session().Project()[0].External_Subts.Count(), size_t{1});
    QTRY_VERIFY(SubtitlePixels(panel) > 20);
    // Between events nothing is drawn over.
    QSignalSpy arrived(&panel, &TPreviewPanel::PictureArrived);
    panel.Slider().setValue(5500);
    QTRY_VERIFY(!arrived.isEmpty());
    QTRY_COMPARE(SubtitlePixels(panel), 0);
    panel.Slider().setValue(4000);
    QTRY_VERIFY(SubtitlePixels(panel) > 20);
    Screenshot(w, "preview-subtitle", "-", QSize(1000, 560));
  }

  void cleanupTestCase() { env_.reset(); }
};

QTEST_MAIN(PreviewSubtitlesTest)
#include "PreviewSubtitles_test.moc"
