// The main window's editing commands that came with undo: undo and redo themselves, the
// tree's context menu, chapters at the preview's position, the recent projects.
#include "F_AuteurMain.h"

#include "F_TitleProperties.h"
#include "PreviewPanel.h"
#include "SegmentTexts.h"
#include "SegmentTreeModel.h"
#include "U_DialogValues.h"
#include "U_ProjectHistory.h"
#include "U_RecentFiles.h"
#include "preview/U_Av_Audio_playback.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>

#include <algorithm>

namespace vidoria {
namespace fs = std::filesystem;
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool TFrm_AuteurMain::Undo() {
  if (workflow_.Busy() || Adding() || !history_->Undo()) return false;
  AfterHistoryStep();
  return true;
}

bool TFrm_AuteurMain::Redo() {
  if (workflow_.Busy() || Adding() || !history_->Redo()) return false;
  AfterHistoryStep();
  return true;
}

// The project was put back as it stood: everything shown from it is made again, and the
// title bar's mark says whether that is the state saved last.
void TFrm_AuteurMain::AfterHistoryStep() {
  const int segment = SelectedSegment();
  if (player_) player_->Stop();  // the track may belong to a title that is gone
  ProjectChanged();
  const int count = static_cast<int>(session_.Project().Count());
  if (count > 0) tree_->setCurrentIndex(treeModel_->SegmentIndex(std::clamp(segment, 0, count - 1)));
  // The subtitle bar edited a subtitle entry that has just been replaced.
  ShowSubtitleBar();
  previewFile_.clear();
  PreviewSelected();
  modified_ = !history_->AtSaved();
  if (!workflow_.Busy()) UpdateTitle();
  UpdateCommands();
}

void TFrm_AuteurMain::FillRecentMenu() {
  recentMenu_->clear();
  recent_->Prune();
  int n = 0;
  for (const fs::path& file : recent_->Files()) {
    ++n;
    // The number before the name is the entry's mnemonic.
    QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(n).arg(Q(file.stem().string())));
    a->setToolTip(Q(file.string()));
    a->setStatusTip(Q(file.string()));
    connect(a, &QAction::triggered, this, [this, file] { OpenProject(file); });
  }
  recentMenu_->setEnabled(n > 0);
}

bool TFrm_AuteurMain::OpenProject(const fs::path& file) {
  if (workflow_.Busy() || Adding() || !ConfirmUnsavedChanges()) return false;
  return ReadProject(file);
}

bool TFrm_AuteurMain::AddChapterAt(int segment, int64_t ms) {
  if (workflow_.Busy() || Adding() || segment < 0 || segment >= static_cast<int>(session_.Project().Count())) return false;
  TVideoSegmentstorage& seg = session_.Project()[static_cast<size_t>(segment)];
  const int64_t lengthMs = SegmentDurationUs(seg) / 1000;
  if (ms <= 0 || (lengthMs > 0 && ms >= lengthMs)) return false;
  // Chapters are whole seconds in the editors: a second chapter in the same second is none.
  for (const Tchapter& c : seg.Chapters)
    if (c.start / 1000 == ms / 1000) return false;
  const int index = seg.Chapters.AddChapter(ms);
  MarkModified();
  ProjectChanged();
  // The new chapter is selected, so Delete or F2 act on it at once.
  const QModelIndex title = treeModel_->SegmentIndex(segment);
  for (int r = 0; r < treeModel_->rowCount(title); ++r) {
    const QModelIndex group = treeModel_->index(r, 0, title);
    if (treeModel_->NodeAt(group)->kind == TSegmentTreeModel::Kind::ChapterGroup && index >= 0) {
      tree_->expand(group);
      tree_->setCurrentIndex(treeModel_->index(index, 0, group));
    }
  }
  return true;
}

// A chapter where the preview stands, when it shows the selected title's file; else one
// inside the title, as the chapter dialog proposes.
void TFrm_AuteurMain::AddChapterAtPreview() {
  const int segment = SelectedSegment();
  if (segment < 0) return;
  const TVideoSegmentstorage& seg = session_.Project()[static_cast<size_t>(segment)];
  int64_t ms = previewPanel_->PositionMs();
  if (ms < 0 || previewFile_.empty() || seg.FileSet.Empty() || seg.FileSet[0].Cluster.Count() == 0 ||
      seg.FileSet[0].Cluster.Item(0).FileName != previewFile_) {
    TChapterEdits edits(seg.Chapters);
    const int64_t s = edits.ProposedSeconds(settings_.Chap_Duration_Ms(), SegmentDurationUs(seg) / 1000);
    if (s < 0) return;
    ms = s * 1000;
  }
  if (!AddChapterAt(segment, ms)) StatusText(Tr("No chapter added: there is one at this time already."));
}

void TFrm_AuteurMain::RenameCurrent() {
  const QModelIndex index = tree_->currentIndex();
  if (index.isValid() && (treeModel_->flags(index) & Qt::ItemIsEditable)) tree_->edit(index);
}

void TFrm_AuteurMain::ShowProperties() {
  const int segment = SelectedSegment();
  if (segment < 0 || workflow_.Busy()) return;
  TFrm_TitleProperties dialog(session_.Project()[static_cast<size_t>(segment)], this);
  if (dialog.exec() != QDialog::Accepted || !dialog.Apply()) return;
  MarkModified();
  ProjectChanged();
  if (previewPanel_->Mode() == TPreviewMode::MenuPage) PreviewMenu();
}

QMenu* TFrm_AuteurMain::TreeContextMenu(const QModelIndex& index) {
  const auto* n = treeModel_->NodeAt(index);
  if (!n) return nullptr;
  using Kind = TSegmentTreeModel::Kind;
  const bool idle = !workflow_.Busy() && !Adding();
  tree_->setCurrentIndex(index);
  auto* menu = new QMenu(this);
  menu->setObjectName("TreeContextMenu");
  menu->setAccessibleName(Q(Tr("Title actions")));
  // The commands act on the row the menu was opened for, even when the current row has
  // moved on since.
  const QPersistentModelIndex row(index);
  auto add = [&](const char* caption, bool enabled, auto slot) {
    QAction* a = menu->addAction(Q(Tr(caption)));
    a->setEnabled(idle && enabled);
    connect(a, &QAction::triggered, this, [this, row, slot] {
      if (row.isValid()) tree_->setCurrentIndex(row);
      slot();
    });
    return a;
  };
  QAction* rename = add("Rename", (treeModel_->flags(index) & Qt::ItemIsEditable) != 0, [this] { RenameCurrent(); });
  rename->setShortcut(QKeySequence(Qt::Key_F2));
  const bool segment = n->kind == Kind::Segment;
  const int count = static_cast<int>(session_.Project().Count());
  QAction* up = add("Move up", segment && n->segment > 0, [this] { MoveSelected(-1); });
  up->setShortcut(moveUp_->shortcut());
  QAction* down = add("Move down", segment && n->segment + 1 < count, [this] { MoveSelected(1); });
  down->setShortcut(moveDown_->shortcut());
  const bool removable = segment || n->kind == Kind::Menu || n->kind == Kind::Chapter || n->kind == Kind::SubtitleFile;
  QAction* remove = add("Remove", removable, [this, kind = n->kind, s = n->segment, item = n->item] {
    if (kind == Kind::Chapter) {
      RemoveChapter();
    } else if (kind == Kind::SubtitleFile) {
      Texternal_subt_collection& subs = session_.Project()[static_cast<size_t>(s)].External_Subts;
      if (item < 0 || item >= static_cast<int>(subs.Count())) return;
      subs.Delete(static_cast<size_t>(item));
      // The default subtitle names files by their place in the list.
      if (subs.Default_Stt_file == item) subs.SetDefaultSubtitle(-1, -1, false);
      else if (subs.Default_Stt_file > item) --subs.Default_Stt_file;
      MarkModified();
      ProjectChanged();
      ShowSubtitleBar();
    } else {
      RemoveSelected();
    }
  });
  remove->setShortcut(QKeySequence::Delete);
  menu->addSeparator();
  menu->addAction(addChapterHere_);
  if (n->kind == Kind::Audio) {
    menu->addAction(playAudio_);
  }
  menu->addSeparator();
  menu->addAction(properties_);
  return menu;
}

void TFrm_AuteurMain::ShowTreeMenu(const QPoint& where) {
  // The menu key opens the menu of the current row, wherever the mouse is.
  QModelIndex index = tree_->indexAt(where);
  QPoint at = where;
  if (!index.isValid()) {
    index = tree_->currentIndex();
    at = tree_->visualRect(index).center();
  }
  QMenu* menu = TreeContextMenu(index);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(tree_->viewport()->mapToGlobal(at));
}

}  // namespace vidoria
