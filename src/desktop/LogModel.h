#pragma once
// The log view's rows: the log's entries, oldest first, of the severities the user chose
// to see, one row per line of an entry (a message of several lines, as the media
// library's, keeps every line readable in a view whose rows are all one line high). The
// owner forwards TLog::OnLogEntryAdded to EntryAdded().

#include "app/C_Logger.h"

#include <QAbstractListModel>

#include <vector>

namespace vidoria {

class TLogModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit TLogModel(const TLog& log, QObject* parent = nullptr);

  void SetFilter(TSeveritySet filter);
  TSeveritySet Filter() const { return filter_; }
  // The newest entry of the log was just added.
  void EntryAdded();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // A row: the entry's position in the log (oldest first) and which of its lines.
  struct TRow {
    size_t pos;
    int line;
  };
  const TLoggedEvent& EntryOfRow(int row) const;
  void Rebuild();
  void AppendRows(size_t pos, std::vector<TRow>& rows) const;

  const TLog& log_;
  TSeveritySet filter_ = kAllSeverities & ~SeverityBit(EVT_DEBUG);
  std::vector<TRow> rows_;
};

}  // namespace vidoria
