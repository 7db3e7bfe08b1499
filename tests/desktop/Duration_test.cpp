// The duration dialog measuring a clip whose container tells no duration.

#include "desktop/F_Duration.h"
#include "engine/U_InputDurationScan.h"
#include "support/TestSupport.h"

#include <QAbstractSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace vidoria;

class DurationTest : public QObject {
  Q_OBJECT

  test::TempDir dir_;
  std::filesystem::path clip_;

  // An MPEG-2 elementary stream: no container, so no stated duration.
  bool MakeClip(int seconds) {
    clip_ = dir_ / ("clip" + std::to_string(seconds) + ".m2v");
    std::string log;
    const int rc = test::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "testsrc=size=160x120:rate=25 -t " + std::to_string(seconds) +
                                        " -c:v mpeg2video -f mpeg2video '" + clip_.string() + "'",
                                    &log);
    if (rc != 0) qWarning("ffmpeg: %s", log.c_str());
    return rc == 0;
  }

  // A clip of `seconds` made and opened; none when either fails.
  std::unique_ptr<TAv_input_file> OpenClip(int seconds) {
    if (!MakeClip(seconds)) return nullptr;
    auto file = std::make_unique<TAv_input_file>();
    file->Cluster.LoadSpannedSet(clip_);
    if (!file->Open()) return nullptr;
    return file;
  }

  // The dialog shown for a clip of `seconds`.
  struct Shown {
    std::unique_ptr<TAv_input_file> file;
    std::unique_ptr<TInputDurationScan> scan;
    std::unique_ptr<TFrm_Duration> dlg;
  };
  Shown ShowFor(int seconds) {
    Shown shown{OpenClip(seconds), nullptr, nullptr};
    if (shown.file) {
      shown.scan = std::make_unique<TInputDurationScan>(*shown.file);
      shown.dlg = std::make_unique<TFrm_Duration>(*shown.scan);
      shown.dlg->show();
    }
    return shown;
  }

 private slots:
  void automaticMeasuresTheClipAndCloses() {
    auto [file, scan, dlg] = ShowFor(12);
    QVERIFY(dlg);
    QSignalSpy progress(dlg.get(), &TFrm_Duration::ScanProgress);
    dlg->findChild<QPushButton*>("Automatic")->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg->result() == QDialog::Accepted, 60000);
    QVERIFY(!dlg->Scanning());
    QVERIFY(std::abs(dlg->DurationUs() - 12000000) <= 200000);
    QVERIFY(!progress.isEmpty());
    for (const auto& args : progress) QVERIFY(args.at(0).toInt() >= 0 && args.at(0).toInt() <= 1000);
  }

  void cancelStopsTheMeasurement() {
    auto [file, scan, dlg] = ShowFor(30);
    QVERIFY(dlg);
    dlg->findChild<QPushButton*>("Automatic")->click();
    QVERIFY(dlg->Scanning());
    dlg->reject();  // what Cancel does
    // The thread is stopped and joined before the dialog closes.
    QVERIFY(!dlg->Scanning());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    // (Whether the scan had already reached the end depends on the machine's speed.)
    // A late report of the stopped scan does not reopen or accept anything.
    QCoreApplication::processEvents();
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    // The file is back at its start and can still be measured in full.
    QVERIFY(std::abs(file->ScanDuration() - 30000000) <= 200000);
  }

  void typedDurationIsTaken() {
    auto [file, scan, dlg] = ShowFor(1);
    QVERIFY(dlg);
    auto* field = dlg->findChild<QAbstractSpinBox*>("Duration");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "83:20");
    dlg->accept();
    QCOMPARE(dlg->DurationUs(), int64_t(5000) * 1000000);
  }
};

QTEST_MAIN(DurationTest)
#include "Duration_test.moc"
