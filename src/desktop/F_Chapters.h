#pragma once
// "Chapter edition": the chapters of one segment, their starts shown and typed as
// minutes:seconds. OK writes back only what was edited, so a start that was not touched
// keeps its milliseconds.

#include "U_DialogValues.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

namespace vidoria {

class TTimeSpinBox;
class TVideoSegmentstorage;

class TFrm_Chapters : public QDialog {
  Q_OBJECT
 public:
  explicit TFrm_Chapters(TVideoSegmentstorage& segment, QWidget* parent = nullptr);

  // The step between a new chapter and the last one (the automatic chapter interval).
  void SetInterval(int64_t milliseconds) { intervalMs_ = milliseconds; }
  // The title's length: no chapter starts after it, and a new one is proposed inside it.
  void SetTitleLength(int64_t milliseconds);
  // Where the first chapter added goes when that second is free (the preview's position).
  void SetPreferredStart(int64_t milliseconds) { preferredMs_ = milliseconds; }
  int MaximumSeconds() const;

  // Row of the chapter being edited, -1 for none.
  int CurrentRow() const;
  void SelectRow(int row);
  void AddChapter();
  void RemoveChapter();
  const TChapterEdits& Edits() const { return edits_; }

  void accept() override;

 private:
  void FillRows();
  void ShowRow(int row);
  void TimeEdited(int seconds);

  TVideoSegmentstorage& segment_;
  TChapterEdits edits_;
  int64_t intervalMs_;
  int64_t lengthMs_ = 0;
  int64_t preferredMs_ = -1;
  QTreeWidget* list_ = nullptr;
  TTimeSpinBox* time_ = nullptr;
  QPushButton* remove_ = nullptr;
  bool showing_ = false;  // the field is being filled, not edited
};

}  // namespace vidoria
