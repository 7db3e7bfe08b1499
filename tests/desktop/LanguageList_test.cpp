// The stream-language choosers: every language once, by its name in the language the
// program shows, sorted as that language sorts, found by typing its name; old codes of
// older projects still find their language.
#include "DesktopTest.h"
#include "PackTest.h"

#include "common/U_Languages.h"
#include "desktop/C_LangApply.h"
#include "desktop/LanguageItems.h"

#include <QCollator>
#include <QComboBox>
#include <QSet>

using namespace vidoria;

namespace {

QStringList Texts(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

// Types `text` into the closed box, as a user looking for a language does.
QString TypeInto(QComboBox& box, const QString& text) {
  box.setCurrentIndex(0);
  box.setFocus();
  QTest::keyClicks(&box, text);
  return box.currentText();
}

}  // namespace

class LanguageListTest : public QObject {
  Q_OBJECT
 private slots:
  void listedOnceSortedAndSearchable_data() {
    QTest::addColumn<int>("languageId");  // 0: English, no pack
    QTest::addColumn<QString>("spanish");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("indonesian");
    QTest::addColumn<QString>("unspecified");
    QTest::addColumn<QString>("typed");     // a name typed into the closed box...
    QTest::addColumn<QString>("selected");  // ...selects this item
    QTest::newRow("English") << 0 << "Spanish (es)" << "German (de)" << "Indonesian (id)" << "Unspecified"
                             << "Spanish" << "Spanish (es)";
    QTest::newRow("German") << 0x0407 << "Spanisch (es)" << "Deutsch (de)" << "Indonesisch (id)"
                            << "Nicht angegeben" << "Spanisch" << "Spanisch (es)";
    QTest::newRow("French") << 0x040C << "Espagnol (es)" << "Allemand (de)" << "Indonésien (id)"
                            << "Non précisé" << "Allemand" << "Allemand (de)";
  }
  void listedOnceSortedAndSearchable() {
    QFETCH(int, languageId);
    QFETCH(QString, spanish);
    QFETCH(QString, german);
    QFETCH(QString, indonesian);
    QFETCH(QString, unspecified);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    std::unique_ptr<test::TShippedPack> pack;
    if (languageId) {
      pack = std::make_unique<test::TShippedPack>(static_cast<uint16_t>(languageId));
      QVERIFY(pack->Applied());
    }
    QComboBox box;
    FillLanguageBox(&box, true);
    const QStringList texts = Texts(box);
    QCOMPARE(texts.front(), unspecified);
    QVERIFY2(texts.contains(spanish), qPrintable(texts.join(", ")));
    QVERIFY(texts.contains(german));
    // The table's own names ("Deutsch", "Español") are not mixed into a list of another
    // language's names.
    if (languageId != 0x0407) QVERIFY(!texts.contains("Deutsch (de)"));
    QVERIFY(!texts.contains("Español (es)"));
    // Each language once: the old codes are not listed beside the current ones.
    QCOMPARE(texts.count(indonesian), 1);
    QSet<QString> codes;
    for (int i = 0; i < box.count(); ++i) {
      const QString code = box.itemData(i).toString();
      QVERIFY2(!codes.contains(code), qPrintable(code));
      codes.insert(code);
    }
    for (const char* old : {"in", "iw", "ji", "jw"}) QVERIFY(!codes.contains(old));
    // ...and a project that stored one still shows its language.
    QCOMPARE(box.itemText(LanguageIndex(&box, "in")), indonesian);
    QCOMPARE(box.itemData(LanguageIndex(&box, "IW")).toString(), QString("he"));
    QCOMPARE(LanguageIndex(&box, "xx"), 0);
    QCOMPARE(LanguageIndex(&box, ""), 0);
    // Sorted as the shown language sorts: "Dänisch" among the D's, not after "Zhuang".
    QCollator collator(InterfaceLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int i = 2; i < texts.size(); ++i)
      QVERIFY2(collator.compare(texts[i - 1], texts[i]) <= 0, qPrintable(texts[i - 1] + " > " + texts[i]));
    if (languageId == 0x0407) QVERIFY(texts.indexOf("Dänisch (da)") < texts.indexOf("Deutsch (de)"));
    if (languageId == 0x040C) QVERIFY(texts.indexOf("Espagnol (es)") < texts.indexOf("Estonien (et)"));
    // Typing a name selects that language, not the first that shares its first letter.
    QCOMPARE(TypeInto(box, typed), selected);
    QCOMPARE(ChosenLanguage(&box), std::string(languageId == 0x040C ? "de" : "es"));
  }

  // The tree's audio-language editor lists names alone; the table is the same.
  void namesAloneListTheSameLanguages() {
    QComboBox withCodes, names;
    FillLanguageBox(&withCodes, true);
    FillLanguageBox(&names, false);
    QCOMPARE(names.count(), withCodes.count());
    QCOMPARE(names.count(), int(languages::Table().size()) - 4);
    for (int i = 0; i < names.count(); ++i) QCOMPARE(names.itemData(i), withCodes.itemData(i));
    QCOMPARE(names.itemText(LanguageIndex(&names, "de")), QString("German"));
  }
};

QTEST_MAIN(LanguageListTest)
#include "LanguageList_test.moc"
