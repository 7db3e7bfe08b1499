#pragma once
// The segment tree's in-place editors: a line edit for the names shown on the menu, a
// language list for audio streams, the chapter time spin box and the stream offset spin
// box. An editor hands its value back only when the user changed it, so opening one and
// pressing Enter leaves the project exactly as it was.

#include <QStyledItemDelegate>

namespace vidoria {

class TSegmentTreeModel;

class TSegmentTreeDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TSegmentTreeDelegate(TSegmentTreeModel& model, QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  // Enter stores the value and goes on editing the next node, so a list of chapters or
  // names can be typed in one go.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TSegmentTreeModel& model_;
};

}  // namespace vidoria
