/*
 * Builds the language page: a bold caption, a header naming the language in use, a rule, and a
 * list with one row per installed pack and its flag. Rows follow the order of TLangList::Packs, so
 * a row number is the index passed to SelectIndex. A click calls Choose, which switches through
 * TLangList and then refreshes the header, whether the switch succeeded or not.
 */
#include "C_LanguageChoice.h"

#include "app/C_LangPack.h"
#include "app/C_TextStorage.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace vidoria {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The flag in a 1-pixel frame of the list's frame colour, on a 32-pixel row.
QIcon FlagIcon(const std::string& bitmap) {
  // An empty or unreadable bitmap gives a null icon, and the row shows no flag. The framed image
  // is one pixel larger on each side, so a 24 by 16 flag becomes 26 by 18, the list's icon size.
  QImage flag;
  if (bitmap.empty() || !flag.loadFromData(reinterpret_cast<const uchar*>(bitmap.data()), static_cast<int>(bitmap.size())))
    return {};
  QPixmap framed(flag.width() + 2, flag.height() + 2);
  framed.fill(QColor(0xFF, 0xFB, 0xF0));  // 15793151 as BGR
  QPainter p(&framed);
  p.drawImage(1, 1, flag);
  return QIcon(framed);
}

}  // namespace

TLanguageChoice::TLanguageChoice(TLangList& languages, TKeyValueStore* store, QWidget* parent)
    : QWidget(parent), languages_(languages), store_(store) {
  setObjectName("Lng_Choice");
  header_ = new QLabel(this);
  header_->setObjectName("LbCurrentLanguage");
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Raised);
  list_ = new QListWidget(this);
  list_->setObjectName("LanguageList");
  list_->setIconSize(QSize(26, 18));
  for (const TAvailablePack& pack : languages_.Packs()) {
    auto* item = new QListWidgetItem(FlagIcon(languages_.FlagOf(pack.LanguageId())), Q(pack.Display), list_);
    item->setSizeHint(QSize(0, 32));
    // The pack's own name: a translation of the program must not rename it.
    item->setData(Qt::UserRole, pack.Code);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // Looked up once, when the page is built.
  column->addWidget(new QLabel(QString("<b>%1</b>").arg(Q(TTextStorage::Lookup("Language"))), this));
  column->addWidget(header_);
  column->addWidget(bevel);
  column->addWidget(list_, 1);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(list_->row(item)); });
  // A negative index (no pack chosen) leaves the list without a current row.
  if (languages_.LanguageIndex() >= 0) list_->setCurrentRow(languages_.LanguageIndex());
  ShowCurrent();
}

bool TLanguageChoice::Choose(int row) {
  // The wait cursor is restored before ShowCurrent, whatever SelectIndex returns.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = languages_.SelectIndex(row, store_);
  QApplication::restoreOverrideCursor();
  ShowCurrent();
  return ok;
}

void TLanguageChoice::ShowCurrent() {
  // An empty name stands for English, the designed texts. Any other name is shown indented by two
  // spaces.
  const std::string name = languages_.CurrentLanguageName();
  header_->setText(name.empty() ? Q(TTextStorage::Lookup("Current language: English"))
                                : "  " + Q(name));
}

}  // namespace vidoria
