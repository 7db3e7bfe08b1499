#pragma once
// The main window: the project's segment tree, the commands that add, arrange and build
// segments, the log, the progress of a build and the status line. Every DVD matter goes
// through TSession; what happens around a build (states, questions, the follow-up
// chain) is TWorkflow's, which this window shows.

#include "app/C_Logger.h"
#include "app/U_AppInstances.h"
#include "app/U_ExtensionFilter.h"
#include "LogindShutdown.h"
#include "QtDispatcherPump.h"
#include "app/U_CommandLine.h"
#include "engine/U_Session.h"
#include "workflow/U_Workflow.h"
#include "platform/KeyValueStore.h"

#include <QPointer>
#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

class QAction;
class QActionGroup;
class QDockWidget;
class QModelIndex;
class QLabel;
class QMenu;
class QListView;
class QProgressBar;
class QSocketNotifier;
class QSystemTrayIcon;
class QToolBar;
class QTreeView;

namespace vidoria {

class TAVAudioStreamPlayer;

class TDiscFillBar;
class TEmptyProjectHint;
class TLogModel;
class TProjectHistory;
class TRecentProjects;
class TDialogFolders;
class TSegmentTreeModel;
class TShellServices;

class TFrm_AuteurMain : public QMainWindow, public IWorkflowView {
  Q_OBJECT
 public:
  explicit TFrm_AuteurMain(TCommandLine commandLine = {}, QWidget* parent = nullptr);
  ~TFrm_AuteurMain() override;

  TSession& Session() { return session_; }
  TWorkflow& Workflow() { return workflow_; }
  TAuteurSettings& Settings() { return settings_; }
  TLog& Log() { return log_; }
  TShellServices& Shell() { return *shell_; }
  TSegmentTreeModel& TreeModel() { return *treeModel_; }
  QTreeView& Tree() { return *tree_; }
  QProgressBar& ProgressBar() { return *progress_; }
  class TPreviewPanel& Preview() { return *previewPanel_; }
  QToolBar& ToolBar() { return *toolBar_; }
  // The status bar's gauge of the disc's fill, and the empty list's hint.
  TDiscFillBar& DiscFill() { return *discFill_; }
  TEmptyProjectHint& EmptyHint() { return *emptyHint_; }
  // Starts working the disc's estimate out now, on a thread of its own (it is otherwise
  // redone shortly after each change); the gauge shows it when it arrives.
  void UpdateEstimate();
  bool Estimating() const { return estimating_; }
  // The dialog the last good build ended with, while it is open.
  class TFrm_DvdReady* DvdReady() const;
  // 0, or 1 after an unattended run whose build failed.
  int ExitCode() const { return exitCode_; }
  // Whether files are being added (one per step of the event loop).
  bool Adding() const { return addition_ != nullptr; }
  // Whether the project has changes that no project file holds yet.
  bool Modified() const { return modified_; }
  // The project file last loaded or saved; empty for a project never saved.
  const std::filesystem::path& ProjectFile() const { return projectFile_; }

  // Adds names the way a drop or the file dialog does: subtitle files dropped on a
  // segment (`segment` >= 0) are attached to it, the rest are added step by step.
  void AddPending(const std::vector<std::filesystem::path>& names, int segment = -1);

  // Takes commands and forwarded command lines from other programs through the
  // instance's socket, and tells listeners how the work goes. The instance outlives the window.
  void AttachInstance(TAppInstance& instance);
  // Carries out a remote command (0..16).
  void RemoteCommand(int command);
  // A command line forwarded by a further instance: acted on now when idle, otherwise
  // once the current work has ended.
  void ForwardedCommandLine(const std::vector<std::string>& args, const std::filesystem::path& folder);
  size_t QueuedCommandLines() const { return forwarded_.size(); }

  // Asks for a project file to save to (`save`) or to load, starting at `suggested`; an
  // empty path when the user cancelled. The file dialogs unless set (tests answer here).
  std::function<std::filesystem::path(bool save, const std::filesystem::path& suggested)> AskProjectFile;

  // The commands, by their captions.
  QAction* Command(const QString& caption) const;

  // Undo and redo of the project's edits (the Edit menu's commands); false when there
  // was nothing to undo or redo, or the window is busy.
  bool Undo();
  bool Redo();
  TProjectHistory& History() { return *history_; }
  // Loads a project file without asking for one (Recent Projects); false when it was
  // not loaded or the user kept the project open now.
  bool OpenProject(const std::filesystem::path& file);
  TRecentProjects& RecentProjects() { return *recent_; }
  // Adds a chapter to a segment at `ms` (kept inside the title); false when there is one
  // there already or the time is outside the title.
  bool AddChapterAt(int segment, int64_t ms);
  // The menu a right click (or the menu key) on a row of the tree opens; the caller owns it.
  QMenu* TreeContextMenu(const QModelIndex& index);

  // IWorkflowView
  bool AskYesNo(const std::string& question) override;
  void ShowInfo(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void StateChanged(TWorkState state) override;
  void ProgressChanged(int position, double percent, const std::string& remaining) override;
  void StatusText(const std::string& text) override;
  void CloseWindow() override;
  void BuildReady(const std::filesystem::path& dvdFolder) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildCentre();
  void BuildStatusBar();
  void FirstActivation();
  void ActOn(const TCommandLine& commandLine);
  void ActOnForwarded();
  void ReceiveRemote();
  void AddStep();
  void AdditionEnded();
  int64_t AskDuration(IDurationScan& file);
  void ProjectChanged();
  // An edit of the project: the title bar shows it until the project is saved.
  void MarkModified();
  void SetModified(bool modified);
  // The project file's name (or Untitled), the changed mark and the product name.
  void UpdateTitle();
  // Before the project is replaced or the window closes: true when that may go ahead
  // (nothing to lose, saved, or discarded by the user); false when the user cancelled.
  // Unattended runs and remote commands never ask: they go ahead and log what was lost.
  bool ConfirmUnsavedChanges();
  // Saves to the project's file, asking for a name when it has none.
  bool SaveChanges();
  bool WriteProject(const std::filesystem::path& file);
  void UpdateCommands();
  void ShowMessage(int icon, const QString& text, const QString& detail = {});
  int SelectedSegment() const;

  // Commands
  void NewProject();
  void LoadProject();
  // Replaces the window's project with `file`'s, once the user was asked about changes.
  bool ReadProject(const std::filesystem::path& file);
  bool SaveProject();
  void AddVideoFile();
  void RemoveSelected();
  void MoveSelected(int delta);
  void RemoveChapter();
  void EditChapters();
  void ShowOptions(int page);  // -1: the "Language" page
  void ShowSubtitleBar();
  void PlayAudio();
  void BurnExisting();
  // `folder` empty: asked for.
  void SaveIsoImage(const QString& folder = {});
  // The disc image of the DVD folder `picked` (or of the folder holding it, for VIDEO_TS).
  void SaveIsoImageOf(const std::filesystem::path& picked);
  void BurnFolder(const QString& folder);
  void ChooseDvdFolderName();
  void PreviewSelected();
  void UpdatePreviewOverlay(int segment);
  void PreviewMenu();
  void ChooseMenuEntry(const QModelIndex& index);
  void AddSubtitle();
  void BuildDvd();
  // Edits added with undo: the tree's context menu, the recent projects.
  void AfterHistoryStep();
  void FillRecentMenu();
  void ShowTreeMenu(const QPoint& where);
  void RenameCurrent();
  void ShowProperties();
  void AddChapterAtPreview();

  TCommandLine commandLine_;
  TAppInstance* instance_ = nullptr;
  QSocketNotifier* remote_ = nullptr;
  std::deque<TCommandLine> forwarded_;  // waiting for the program to be idle
  TMainThreadDispatcher dispatcher_;
  TQtDispatcherPump pump_;
  TLog log_;
  TKeyValueStore store_;
  TAuteurSettings settings_;
  TLoggingObject sessionLog_;
  TSession session_;
  TLogindShutdown shutdown_;
  TWorkflow workflow_;
  TExtensionFilter videoFilter_, subtitleFilter_;
  TShellServices* shell_ = nullptr;  // language packs and the update check

  std::unique_ptr<TFileAddition> addition_;
  QTimer addTimer_;
  bool autoBuild_ = false;
  std::atomic<bool> stopAdding_{false};
  IDurationScan* scanning_ = nullptr;  // the file whose duration is being measured
  bool activated_ = false;
  bool closeAllowed_ = false;
  bool closeAfterAdding_ = false;
  bool remoteClose_ = false;  // a close asked for by another program: nobody to ask
  bool modified_ = false;
  std::filesystem::path projectFile_;
  int exitCode_ = 0;

  TSegmentTreeModel* treeModel_ = nullptr;
  TLogModel* logModel_ = nullptr;
  QTreeView* tree_ = nullptr;
  QListView* logView_ = nullptr;
  QDockWidget* logDock_ = nullptr;
  QDockWidget* subtitleDock_ = nullptr;  // the subtitle settings bar of the selected file
  QAction* playAudio_ = nullptr;
  // The track being listened to; it goes before the log and the dispatcher it reports to.
  std::unique_ptr<TAVAudioStreamPlayer> player_;
  class TDesktopBurn* burn_ = nullptr;  // owned by the workflow, as its burn step
  QAction* saveIso_ = nullptr;
  class TPreviewPanel* previewPanel_ = nullptr;
  QDockWidget* previewDock_ = nullptr;
  std::filesystem::path previewFile_;  // the file the panel shows
  // A disc image being written: its thread, its progress in sectors, its stop flag.
  std::thread isoThread_;
  std::atomic<int64_t> isoDone_{0}, isoTotal_{0};
  std::atomic<bool> isoCancel_{false};
  QTimer isoTimer_;
  QToolBar* toolBar_ = nullptr;
  TDiscFillBar* discFill_ = nullptr;
  TEmptyProjectHint* emptyHint_ = nullptr;
  QTimer estimateTimer_;
  // The estimate being worked out, and whether the project changed meanwhile (the one
  // coming is then out of date and another follows).
  std::thread estimateThread_;
  bool estimating_ = false;
  bool estimateAgain_ = false;
  // Guarded: the dialog may go first (it deletes itself on close) or last (as a child of
  // the window being destroyed, when nothing of this class may be touched any more).
  QPointer<class TFrm_DvdReady> dvdReady_;
  QAction* dvdFolderName_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* infoLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QActionGroup* priorities_ = nullptr;
  QAction *newProject_, *loadProject_, *saveProject_, *addVideo_, *removeVideo_, *moveUp_, *moveDown_, *addChapter_,
      *removeChapter_, *addSubtitle_, *buildDvd_, *pause_, *shutdownWhenFinished_, *closeOnTerminate_, *burnExisting_,
      *exit_;
  QList<QAction*> settingsPages_;
  QMenu* viewMenu_ = nullptr;
  std::unique_ptr<TProjectHistory> history_;
  std::unique_ptr<TRecentProjects> recent_;
  std::unique_ptr<TDialogFolders> folders_;
  QAction* undo_ = nullptr;
  QAction* addChapterHere_ = nullptr;
  QAction* properties_ = nullptr;
  QAction* redo_ = nullptr;
  QMenu* recentMenu_ = nullptr;
};

}  // namespace vidoria
