#include "SegmentTreeDelegate.h"

#include <QKeyEvent>

#include "C_TimeSpinBox.h"
#include "SegmentTexts.h"
#include "SegmentTreeModel.h"
#include "LanguageItems.h"
#include "U_DialogValues.h"
#include "common/U_Languages.h"

#include <QComboBox>
#include <QLineEdit>

namespace vidoria {
namespace {

using Kind = TSegmentTreeModel::Kind;

// The value an editor showed when it opened, to tell whether the user changed it.
constexpr const char* kShown = "vidoriaShown";

}  // namespace

TSegmentTreeDelegate::TSegmentTreeDelegate(TSegmentTreeModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QWidget* TSegmentTreeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* n = model_.NodeAt(index);
  if (!n) return nullptr;
  switch (n->kind) {
    case Kind::Audio: {
      auto* box = new QComboBox(parent);
      FillLanguageBox(box, false);
      return box;
    }
    case Kind::Chapter: {
      // Whole seconds from 15 on, shown and typed as minutes:seconds.
      auto* spin = new TTimeSpinBox(parent);
      // A chapter inside the title stays inside it: one after its end would never be
      // reached. One already past the end (the title's files were replaced by shorter
      // ones) keeps the free range, so that it can be moved anywhere, back inside too.
      const TVideoSegmentstorage& seg = model_.Project()[static_cast<size_t>(n->segment)];
      const TChapterSecondsRange range = ChapterSecondsRange(SegmentDurationUs(seg) / 1000);
      const int64_t seconds = seg.Chapters[static_cast<size_t>(n->item)].start / 1000;
      if (range.maximum > 0 && seconds <= range.maximum) {
        spin->setMaximum(range.maximum);
        spin->setMinimum(range.minimum);
      } else {
        spin->setMinimum(15);
      }
      spin->setAccessibleName(tr("Chapter start"));
      spin->setToolTip(tr("Chapter duration"));
      return spin;
    }
    case Kind::SourceStream: {
      auto* spin = new QSpinBox(parent);
      spin->setRange(-30000, 30000);
      spin->setSingleStep(100);
      spin->setSuffix(" ms");
      return spin;
    }
    case Kind::Segment:
    case Kind::MenuText:
    case Kind::Menu:
    case Kind::MenuTitle: return new QLineEdit(parent);
    default: return nullptr;
  }
}

void TSegmentTreeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    // A code the table does not hold opens on row 0, "Unspecified".
    box->setCurrentIndex(LanguageIndex(box, value.toString().toStdString()));
    box->setProperty(kShown, box->currentIndex());
  } else if (auto* chapter = qobject_cast<TTimeSpinBox*>(editor)) {
    chapter->setValue(static_cast<int>(std::min<qlonglong>(value.toLongLong() / 1000, chapter->maximum())));
    chapter->setProperty(kShown, chapter->value());
    chapter->selectAll();
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    spin->setValue(static_cast<int>(std::clamp<qlonglong>(value.toLongLong(), spin->minimum(), spin->maximum())));
    spin->setProperty(kShown, spin->value());
    spin->selectAll();
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(value.toString());
  }
}

void TSegmentTreeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    if (box->currentIndex() != box->property(kShown).toInt())
      model->setData(index, box->currentData().toString().left(2), Qt::EditRole);
  } else if (auto* chapter = qobject_cast<TTimeSpinBox*>(editor)) {
    chapter->interpretText();
    if (chapter->value() != chapter->property(kShown).toInt())
      model->setData(index, QVariant::fromValue<qlonglong>(static_cast<qlonglong>(chapter->value()) * 1000), Qt::EditRole);
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    spin->interpretText();
    if (spin->value() != spin->property(kShown).toInt())
      model->setData(index, QVariant::fromValue<qlonglong>(spin->value()), Qt::EditRole);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    model->setData(index, edit->text(), Qt::EditRole);  // the model ignores an unchanged name
  }
}

void TSegmentTreeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const {
  QRect r = option.rect;
  const int wanted = editor->sizeHint().height();
  if (r.height() < wanted) r.setHeight(wanted);  // a spin box or list needs its own height
  if (qobject_cast<QComboBox*>(editor)) r.setWidth(std::min(r.width(), std::max(150, editor->sizeHint().width())));
  else if (qobject_cast<QSpinBox*>(editor)) r.setWidth(std::min(r.width(), 120));
  editor->setGeometry(r);
}

bool TSegmentTreeDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QWidget*>(object);
  if (editor && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit commitData(editor);
      emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace vidoria
