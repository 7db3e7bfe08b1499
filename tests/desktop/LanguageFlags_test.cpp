// The flags the language list shows beside each pack that ships: each one the country's
// own, read pixel by pixel from the pack's bitmap. English had three stripes of red,
// white and blue across, which is the Dutch flag; it is the Union Flag now.

#include "app/C_LangPack.h"

#include <QImage>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vidoria;

namespace {

// The flag of the shipped pack of `languageId`; a null image when there is none.
QImage ShippedFlag(uint16_t languageId) {
  for (const auto& entry : std::filesystem::directory_iterator(VIDORIA_LANG_PACK_DIR)) {
    TLanguagePack pack;
    std::string error;
    if (ReadLanguagePackFile(entry.path(), pack, &error) && pack.LanguageId == languageId) {
      QImage flag;
      flag.loadFromData(reinterpret_cast<const uchar*>(pack.Flag.data()), static_cast<int>(pack.Flag.size()));
      return flag;
    }
  }
  return {};
}

struct TProbe {
  int x, y;
  QRgb colour;
};

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<TProbe>)

class LanguageFlagsTest : public QObject {
  Q_OBJECT
 private slots:
  void flagsOfTheShippedPacks_data() {
    QTest::addColumn<int>("languageId");
    QTest::addColumn<bool>("rowsPlain");  // every row one colour, as stripes across are
    QTest::addColumn<std::vector<TProbe>>("probes");
    // The Union Flag: St George's red cross through the middle, blue between the arms of
    // the saltire, and rows that change colour along their length.
    QTest::newRow("English") << 0x0409 << false
                             << std::vector<TProbe>{{12, 8, 0xC8102E}, {2, 8, 0xC8102E}, {12, 1, 0xC8102E},
                                                    {8, 1, 0x012169}, {1, 4, 0x012169}, {15, 14, 0x012169},
                                                    {22, 11, 0x012169}};
    QTest::newRow("German") << 0x0407 << true
                            << std::vector<TProbe>{{12, 2, 0x000000}, {12, 8, 0xDD0000}, {12, 13, 0xFFCE00}};
    QTest::newRow("French") << 0x040C << false
                            << std::vector<TProbe>{{2, 8, 0x0055A4}, {12, 8, 0xFFFFFF}, {21, 8, 0xEF4135}};
  }
  void flagsOfTheShippedPacks() {
    QFETCH(int, languageId);
    QFETCH(bool, rowsPlain);
    QFETCH(std::vector<TProbe>, probes);
    const QImage flag = ShippedFlag(static_cast<uint16_t>(languageId));
    QVERIFY(!flag.isNull());
    QCOMPARE(flag.size(), QSize(24, 16));
    for (const TProbe& p : probes)
      QVERIFY2(Near(flag.pixel(p.x, p.y), p.colour),
               qPrintable(QString("pixel %1,%2 is #%3, expected #%4")
                              .arg(p.x)
                              .arg(p.y)
                              .arg(flag.pixel(p.x, p.y) & 0xFFFFFF, 6, 16, QChar('0'))
                              .arg(p.colour, 6, 16, QChar('0'))));
    bool plain = true;
    for (int y = 0; y < flag.height(); ++y)
      for (int x = 1; x < flag.width(); ++x) plain = plain && flag.pixel(x, y) == flag.pixel(0, y);
    QCOMPARE(plain, rowsPlain);
  }
};

QTEST_MAIN(LanguageFlagsTest)
#include "LanguageFlags_test.moc"
