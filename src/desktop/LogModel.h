#pragma once
// The log view's rows: the log's entries, oldest first, of the severities the user chose
// to see. The owner forwards TLog::OnLogEntryAdded to EntryAdded().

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
  const TLoggedEvent& EntryOfRow(int row) const;
  void Rebuild();

  const TLog& log_;
  TSeveritySet filter_ = kAllSeverities & ~SeverityBit(EVT_DEBUG);
  std::vector<size_t> rows_;  // positions in the log, oldest first
};

}  // namespace vidoria
