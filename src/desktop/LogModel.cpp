#include "LogModel.h"

#include <QApplication>
#include <QStyle>

namespace vidoria {

TLogModel::TLogModel(const TLog& log, QObject* parent) : QAbstractListModel(parent), log_(log) { Rebuild(); }

void TLogModel::SetFilter(TSeveritySet filter) {
  filter_ = filter;
  Rebuild();
}

void TLogModel::Rebuild() {
  beginResetModel();
  rows_.clear();
  for (size_t pos = 0; pos < log_.Count(); ++pos)
    if (InSet(filter_, log_.Entry(log_.Count() - 1 - pos).Severity)) rows_.push_back(pos);
  endResetModel();
}

void TLogModel::EntryAdded() {
  const size_t pos = log_.Count() - 1;
  if (!InSet(filter_, log_.Entry(0).Severity)) return;
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back(pos);
  endInsertRows();
}

const TLoggedEvent& TLogModel::EntryOfRow(int row) const {
  return log_.Entry(log_.Count() - 1 - rows_[static_cast<size_t>(row)]);
}

int TLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const TLoggedEvent& e = EntryOfRow(index.row());
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(e.Text);
    case Qt::ToolTipRole: return QString::fromStdString(EntryText(e));
    case Qt::DecorationRole: {
      const QStyle* style = QApplication::style();
      switch (e.Severity) {
        case EVT_WARNING: return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case EVT_ERROR:
        case EVT_CRITICAL: return style->standardIcon(QStyle::SP_MessageBoxCritical);
        default: return style->standardIcon(QStyle::SP_MessageBoxInformation);
      }
    }
    default: return {};
  }
}

}  // namespace vidoria
