/*
 * A flat list model over a TLog, with one row per line of each entry whose severity is in the
 * filter. rows_ holds (pos, line) pairs, where pos counts from the oldest entry while TLog::Entry
 * counts from the newest, so each lookup converts with Count() - 1 - pos. SetFilter rebuilds the
 * whole list with a model reset; EntryAdded appends the newest entry's rows without a reset.
 */
#include "LogModel.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

namespace vidoria {

namespace {
// Takes one line of a possibly multi-line text and drops a trailing carriage return, so CRLF texts
// show no stray character.
QString LineOf(const std::string& text, int line) {
  const QString all = QString::fromStdString(text);
  QString one = all.section(QLatin1Char('\n'), line, line);
  if (one.endsWith(QLatin1Char('\r'))) one.chop(1);
  return one;
}
}  // namespace

TLogModel::TLogModel(const TLog& log, QObject* parent) : QAbstractListModel(parent), log_(log) { Rebuild(); }

void TLogModel::SetFilter(TSeveritySet filter) {
  filter_ = filter;
  Rebuild();
}

// Walks pos from 0 upward, so rows come out oldest first.
void TLogModel::Rebuild() {
  beginResetModel();
  rows_.clear();
  for (size_t pos = 0; pos < log_.Count(); ++pos)
    if (InSet(filter_, log_.Entry(log_.Count() - 1 - pos).Severity)) AppendRows(pos, rows_);
  endResetModel();
}

void TLogModel::AppendRows(size_t pos, std::vector<TRow>& rows) const {
  const std::string& text = log_.Entry(log_.Count() - 1 - pos).Text;
  std::string_view rest = text;
  // A closing line break would only add an empty row.
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  // "a\nb\n" trims to "a\nb": one line break, so two rows; an empty text still gives one row.
  const int lines = 1 + static_cast<int>(std::count(rest.begin(), rest.end(), '\n'));
  for (int line = 0; line < lines; ++line) rows.push_back({pos, line});
}

void TLogModel::EntryAdded() {
  // The newest entry's pos is Count() - 1, while for TLog::Entry it is index 0.
  const size_t pos = log_.Count() - 1;
  if (!InSet(filter_, log_.Entry(0).Severity)) return;
  std::vector<TRow> added;
  AppendRows(pos, added);
  const int row = static_cast<int>(rows_.size());
  // AppendRows always adds at least one row, so the inserted range is never empty.
  beginInsertRows({}, row, row + static_cast<int>(added.size()) - 1);
  rows_.insert(rows_.end(), added.begin(), added.end());
  endInsertRows();
}

const TLoggedEvent& TLogModel::EntryOfRow(int row) const {
  return log_.Entry(log_.Count() - 1 - rows_[static_cast<size_t>(row)].pos);
}

// A list has no children: only the invisible root has rows.
int TLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const TLoggedEvent& e = EntryOfRow(index.row());
  const int line = rows_[static_cast<size_t>(index.row())].line;
  switch (role) {
    case Qt::DisplayRole: return LineOf(e.Text, line);
    // The tooltip carries the whole entry, while the row shows one line of it.
    case Qt::ToolTipRole: return QString::fromStdString(EntryText(e));
    case Qt::DecorationRole: {
      if (line > 0) {
        // Continuation lines line up under the first line's text.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        return blank;
      }
      const QStyle* style = QApplication::style();
      switch (e.Severity) {
        case EVT_WARNING: return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case EVT_ERROR:
        case EVT_CRITICAL: return style->standardIcon(QStyle::SP_MessageBoxCritical);
        // Severities other than warning, error and critical get the information icon.
        default: return style->standardIcon(QStyle::SP_MessageBoxInformation);
      }
    }
    default: return {};
  }
}

}  // namespace vidoria
