/*
 * Hosts the project session and everything the user sees of it: the title tree, the log and
 * preview docks, menus, the toolbar and a status bar with progress and disc fill. Edits from any
 * control end in MarkModified, which records an undo step and updates the title and commands.
 * Every command first checks workflow_.Busy() and Adding(). Files are added one step per
 * event-loop turn from a zero-interval timer. Disc-image writing, duration scans and disc
 * estimates run on their own threads and report back through dispatcher_ or queued calls. Remote
 * and forwarded command lines are queued until the window is idle.
 */
#include "F_AuteurMain.h"
#include "NotAddedText.h"

#include "app/U_SizeText.h"
#include "DiscFillBar.h"
#include "EmptyProjectHint.h"
#include "F_Chapters.h"
#include "F_DvdFolderName.h"
#include "F_DvdReady.h"
#include "F_Duration.h"
#include "C_SettingFields.h"
#include "F_Options.h"
#include "SubtitleBar.h"
#include "U_DesktopBurn.h"
#include "PreviewPanel.h"
#include "U_ShellServices.h"
#include "app/U_DataFolders.h"
#include "burn/U_BurnFolder.h"
#include "burn/U_IsoImage.h"
#include "engine/U_SubtitlePreview.h"
#include "preview/U_Av_Audio_playback.h"

#include "LogModel.h"
#include "SegmentTexts.h"
#include "SegmentTreeDelegate.h"
#include "SegmentTreeModel.h"
#include "U_ProjectHistory.h"
#include "U_RecentFiles.h"
#include "WindowPlacement.h"
#include "workflow/U_OriginalsStep.h"
#include "platform/XdgPaths.h"

#include <QAction>
#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFontDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <thread>

namespace vidoria {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProductName = "Vidoria";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds the filter list a QFileDialog takes. AddVideoFile sets it as name filters, and
// AddSubtitle joins it with ";;" into a single string.
QStringList QtFilters(const TExtensionFilter& filter) {
  QStringList out;
  for (const std::string& line : filter.BuildQtFilters(TExtensionFilter::kAllSupportedLine | TExtensionFilter::kAnyFileLine |
                                                       TExtensionFilter::kGrouped | TExtensionFilter::kPatternsInText))
    out << Q(line);
  return out;
}

// Each dialog file name becomes a path through its std::string form.
std::vector<fs::path> Paths(const QStringList& files) {
  std::vector<fs::path> out;
  for (const QString& f : files) out.emplace_back(f.toStdString());
  return out;
}

// The session hands its log callback to the engine when it is made: it must be set by then.
TLoggingObject LogObject(TLog& log) {
  TLoggingObject o;
  o.LogCallback = log.Callback();
  return o;
}

// The words are catalogue keys: callers pass them through Tr. Work states other than these three
// give an empty word.
const char* ActivityWord(TWorkState s) {
  switch (s) {
    case TWorkState::Converting: return "Converting";
    case TWorkState::CopyingOriginals: return "Copying original files";
    case TWorkState::Burning: return "Burning";
    default: return "";
  }
}

}  // namespace

// The initializer list hands dispatcher_ to pump_ and log_, builds sessionLog_ from log_'s
// callback, and then passes it to session_. workflow_ gets the session, this window as its
// interface, the store and the shutdown helper.
TFrm_AuteurMain::TFrm_AuteurMain(TCommandLine commandLine, QWidget* parent)
    : QMainWindow(parent),
      commandLine_(std::move(commandLine)),
      pump_(dispatcher_),
      log_(dispatcher_),
      settings_(FindDataFolder()),
      sessionLog_(LogObject(log_)),
      session_(dispatcher_, settings_, sessionLog_),
      workflow_(session_, *this, &store_, &shutdown_) {
  setAcceptDrops(false);  // files are dropped on the tree
  // The settings log through the same log as the session.
  settings_.LogCallback = log_.Callback();
  store_.Load();
  // The store is read from disk before the settings take their values from it.
  settings_.LoadSettings(store_);
  setObjectName("Frm_AuteurMain");
  history_ = std::make_unique<TProjectHistory>(session_.Project(), session_.Menu());
  recent_ = std::make_unique<TRecentProjects>(store_);
  recent_->Load();
  folders_ = std::make_unique<TDialogFolders>(store_);
  // The language is chosen before any text is made.
  shell_ = new TShellServices(this, dispatcher_, store_, settings_, log_);
  shell_->LoadLanguage();
  // The session's data folder is taken from the same lookup that settings_ was built with.
  session_.DataFolder = FindDataFolder();
  FillVideoFilter(videoFilter_);
  FillSubtitleFileFilter(subtitleFilter_);
  // The "Any file" caption is set after LoadLanguage, so it is in the chosen language.
  videoFilter_.AnyFileCaption = subtitleFilter_.AnyFileCaption = Tr("Any file");

  // The first command line decides whether the run is unattended and how it finishes. autoBuild_
  // is kept separately because cancelling or failing to add files clears it.
  workflow_.Unattended = commandLine_.autoBuild;
  workflow_.ShutdownWhenFinished = commandLine_.shutdown;
  workflow_.CloseOnTerminate = commandLine_.close;
  autoBuild_ = commandLine_.autoBuild;

  // The controller may take these events itself; the window adds what it shows.
  auto titleStarted = session_.OnTitleStarted;
  // If the controller installed its own handler, it is called; otherwise the window logs a
  // heading, with 0 standing for the menu. In both cases the tree's viewport is repainted.
  session_.OnTitleStarted = [this, titleStarted](int n) {
    if (titleStarted) titleStarted(n);
    else if (n == 0) log_.Info("------------Converting Menu--------------");
    else log_.InfoFmt("----------------Title #%d----------------", n);
    tree_->viewport()->update();
  };
  auto statusText = session_.OnStatusText;
  // The controller's status handler takes priority; without one, the text goes to the status
  // label.
  session_.OnStatusText = [this, statusText](const std::string& text) {
    if (statusText) statusText(text);
    else StatusText(text);
  };

  connect(&isoTimer_, &QTimer::timeout, this, [this] {
    // Runs every 100 ms while an ISO image is written. It reads the atomics filled by the writer
    // thread, skips the update while the total is still 0, and shows permille. For example, 1.2e9
    // of 4.0e9 bytes gives 300.
    const int64_t total = isoTotal_.load();
    if (total > 0) progress_->setValue(static_cast<int>(isoDone_.load() * 1000 / total));
  });
  // A zero interval runs AddStep once per event-loop turn, so the window repaints between files.
  addTimer_.setInterval(0);
  connect(&addTimer_, &QTimer::timeout, this, &TFrm_AuteurMain::AddStep);

  // Burning follows a build when the settings ask, and serves "Burn existing DVD".
  auto burn = std::make_unique<TDesktopBurn>(dispatcher_, settings_, sessionLog_, &store_, this);
  // These callbacks read the session and workflow when they are called, not when they are set, so
  // they always see current state.
  burn->MenuTitle = [this] { return session_.Menu().title; };
  burn->Unattended = [this] { return workflow_.Unattended; };
  burn->OnStatus = [this](const std::string& text) { StatusText(text); };
  // The burn is a state of the workflow: its progress and time remaining show as a
  // conversion's do.
  burn->OnProgress = [this](int value, const std::string&) { workflow_.BurnProgress(value); };
  // Asked while the burn is still starting: the image is written once the window is idle.
  burn->SaveAsIso = [this](const std::filesystem::path& dvd) {
    QTimer::singleShot(0, this, [this, dvd] { SaveIsoImageOf(dvd); });
  };
  // burn_ is a non-owning pointer; the step itself passes to workflow_ just below.
  burn_ = burn.get();
  // The options' writer choice lists the drives the burning engine finds.
  SetWriterSource([this] { return burn_->Writers(); });
  workflow_.SetBurnStep(std::move(burn));
  // With "Add the original files to the DVD" the sources are copied beside VIDEO_TS.
  workflow_.SetOriginalsStep(std::make_unique<TOriginalsStep>(session_, dispatcher_, sessionLog_));

  previewPanel_ = new TPreviewPanel(this);
  previewDock_ = new QDockWidget(Q(Tr("Preview")), this);
  previewDock_->setObjectName("preview");
  previewDock_->setWidget(previewPanel_);
  addDockWidget(Qt::RightDockWidgetArea, previewDock_);
  // Wide enough to read a menu page; a placement saved earlier wins.
  resizeDocks({previewDock_}, {380}, Qt::Horizontal);
  // A visibility saved by closeEvent wins; without one, the preview is shown.
  previewDock_->setVisible(store_.ReadBool(TAuteurSettings::kRootKey, "Dkp_Preview_Visible").value_or(true));
  // The engine hands over the pictures it encodes only while someone can see them.
  session_.SetPreviewWanted(previewDock_->isVisible());
  // The callback captures only the panel pointer, not the window.
  session_.OnPreviewPicture = [panel = previewPanel_](const TQorPlanarPicture& p) { panel->PushConverted(p); };
  auto videoFormat = session_.OnVideoFormat;
  // The controller's handler, if any, runs first, and then the panel shows the conversion's
  // format.
  session_.OnVideoFormat = [this, videoFormat](int w, int h, int ax, int ay, int fps) {
    if (videoFormat) videoFormat(w, h, ax, ay, fps);
    previewPanel_->ShowConversion(w, h, ax, ay, fps);
  };
  connect(previewPanel_, &TPreviewPanel::AddChapterHere, this, &TFrm_AuteurMain::AddChapterAtPreview);
  connect(previewDock_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
    session_.SetPreviewWanted(shown);
    // When the dock becomes visible, the preview catches up with the current selection.
    if (shown) PreviewSelected();
  });

  // The order is required. BuildActions creates the actions that menus and the toolbar place.
  // BuildMenus sets viewMenu_, which BuildCentre uses to insert the log toggle. BuildStatusBar
  // creates progress_, infoLabel_ and discFill_. ProjectChanged needs all of these.
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildCentre();
  BuildStatusBar();
  // The saved placement is restored after every dock exists, so their positions and sizes can be
  // restored too.
  RestorePlacement(*this, store_);
  logDock_->setVisible(store_.ReadBool(TAuteurSettings::kRootKey, "Dkp_Log_Visible").value_or(true));
  ProjectChanged();
  UpdateTitle();
  // A cancelled file dialog returns an empty path; LoadProject and SaveProject stop on it.
  AskProjectFile = [this](bool save, const fs::path& suggested) {
    const QString filter = Q(Tr("Vidoria project")) + " (*.vidproj)";
    const QString file = save ? QFileDialog::getSaveFileName(this, Q(Tr("Save Project")), Q(suggested.string()), filter)
                              : QFileDialog::getOpenFileName(this, Q(Tr("Load Project")), Q(suggested.string()), filter);
    folders_->Remember(TDialogKind::Project, file.toStdString());
    return fs::path(file.toStdString());
  };
  // Later switches refresh what the window built from texts.
  shell_->AfterLanguageSwitch = [this] {
    ProjectChanged();
    if (!workflow_.Busy()) UpdateTitle();
  };
}

TFrm_AuteurMain::~TFrm_AuteurMain() {
  // Clears the writer source, whose lambda captures this, so the options fields can no longer
  // reach a destroyed window.
  SetWriterSource(nullptr);
  delete shell_;  // its update thread and handlers use the store, settings and log below
  // Makes a file addition still running stop instead of taking another step.
  stopAdding_ = true;
  isoCancel_ = true;  // a disc image being written is left unfinished (and removed)
  if (isoThread_.joinable()) isoThread_.join();
  // An estimate uses the session's dispatcher; what it posts back is dropped with the window.
  if (estimateThread_.joinable()) estimateThread_.join();
  // The log outlives the window's views: no more rows for a model about to go.
  log_.OnLogEntryAdded = nullptr;
  // These session handlers capture this and are cleared so the session cannot call them after the
  // window is gone.
  session_.OnTitleStarted = nullptr;
  session_.OnStatusText = nullptr;
  session_.OnVideoFormat = nullptr;
  // Closing hides the docks after the session has gone: no more calls into it.
  disconnect(previewDock_, nullptr, this, nullptr);
  // The views and their models read the project and the log, which go before the
  // QWidget base deletes its children: an open editor would commit into a gone project.
  delete tree_;
  delete treeModel_;
  delete logDock_;
  delete logModel_;
}

// Looks an action up by its displayed caption, already translated. It returns the first child
// action with that text, or nullptr.
QAction* TFrm_AuteurMain::Command(const QString& caption) const {
  for (QAction* a : findChildren<QAction*>())
    if (a->text() == caption) return a;
  return nullptr;
}

// ---------------------------------------------------------------- construction

void TFrm_AuteurMain::BuildActions() {
  // SP_CustomBase is used as the "no icon" default. Captions are translated through Tr when each
  // action is created.
  auto make = [this](const char* caption, QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto* a = new QAction(Q(Tr(caption)), this);
    if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
    return a;
  };
  newProject_ = make("New Project", QStyle::SP_FileIcon);
  loadProject_ = make("Load Project", QStyle::SP_DialogOpenButton);
  saveProject_ = make("Save Project", QStyle::SP_DialogSaveButton);
  addVideo_ = make("Add video file", QStyle::SP_FileDialogNewFolder);
  removeVideo_ = make("Remove video file", QStyle::SP_TrashIcon);
  moveUp_ = make("Move video up", QStyle::SP_ArrowUp);
  moveDown_ = make("Move video down", QStyle::SP_ArrowDown);
  addChapter_ = make("Add Chapter");
  removeChapter_ = make("Remove Chapter");
  addSubtitle_ = make("Add Subtitle channel");
  playAudio_ = make("Play Audio");
  playAudio_->setToolTip(Q(Tr("Play this audio track")));
  buildDvd_ = make("Convert", QStyle::SP_MediaPlay);
  buildDvd_->setToolTip(Q(Tr("Build DVD")));
  pause_ = make("Pause", QStyle::SP_MediaPause);
  pause_->setCheckable(true);
  shutdownWhenFinished_ = make("Shutdown when finished");
  shutdownWhenFinished_->setCheckable(true);
  // The checked state comes from the command line. The toggled handlers are connected further
  // down, but the constructor has already copied the same flags into workflow_.
  shutdownWhenFinished_->setChecked(commandLine_.shutdown);
  closeOnTerminate_ = make("Close on terminate");
  closeOnTerminate_->setCheckable(true);
  closeOnTerminate_->setChecked(commandLine_.close);
  burnExisting_ = make("Burn existing DVD");
  connect(burnExisting_, &QAction::triggered, this, &TFrm_AuteurMain::BurnExisting);
  saveIso_ = make("Save as ISO image");
  connect(saveIso_, &QAction::triggered, this, [this] { SaveIsoImage(); });
  dvdFolderName_ = make("DVD folder name...");
  connect(dvdFolderName_, &QAction::triggered, this, &TFrm_AuteurMain::ChooseDvdFolderName);
  exit_ = make("Exit");
  undo_ = make("Undo");
  redo_ = make("Redo");
  undo_->setObjectName("Undo");
  redo_->setObjectName("Redo");

  removeVideo_->setShortcut(QKeySequence::Delete);
  // Delete acts only through the widgets the action is added to (BuildCentre adds it to the tree),
  // so the key does not remove titles while focus is in an unrelated control.
  removeVideo_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  newProject_->setShortcut(QKeySequence::New);
  loadProject_->setShortcut(QKeySequence::Open);
  saveProject_->setShortcut(QKeySequence::Save);
  // Ctrl+O loads a project; files are inserted.
  addVideo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_I), QKeySequence(Qt::Key_Insert)});
  buildDvd_->setShortcut(QKeySequence(Qt::Key_F9));
  exit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  undo_->setShortcut(QKeySequence::Undo);
  // Redo answers both Ctrl+Shift+Z and Ctrl+Y.
  redo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  moveUp_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  moveDown_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  addChapterHere_ = make("Add chapter here");
  addChapterHere_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  connect(addChapterHere_, &QAction::triggered, this, &TFrm_AuteurMain::AddChapterAtPreview);
  properties_ = make("Properties");
  properties_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  connect(properties_, &QAction::triggered, this, &TFrm_AuteurMain::ShowProperties);
  connect(undo_, &QAction::triggered, this, &TFrm_AuteurMain::Undo);
  connect(redo_, &QAction::triggered, this, &TFrm_AuteurMain::Redo);

  connect(newProject_, &QAction::triggered, this, &TFrm_AuteurMain::NewProject);
  connect(loadProject_, &QAction::triggered, this, &TFrm_AuteurMain::LoadProject);
  connect(saveProject_, &QAction::triggered, this, &TFrm_AuteurMain::SaveProject);
  connect(addVideo_, &QAction::triggered, this, &TFrm_AuteurMain::AddVideoFile);
  connect(removeVideo_, &QAction::triggered, this, &TFrm_AuteurMain::RemoveSelected);
  connect(moveUp_, &QAction::triggered, this, [this] { MoveSelected(-1); });
  connect(moveDown_, &QAction::triggered, this, [this] { MoveSelected(1); });
  connect(removeChapter_, &QAction::triggered, this, &TFrm_AuteurMain::RemoveChapter);
  connect(addChapter_, &QAction::triggered, this, &TFrm_AuteurMain::EditChapters);
  connect(addSubtitle_, &QAction::triggered, this, &TFrm_AuteurMain::AddSubtitle);
  connect(playAudio_, &QAction::triggered, this, &TFrm_AuteurMain::PlayAudio);
  connect(buildDvd_, &QAction::triggered, this, &TFrm_AuteurMain::BuildDvd);
  // Toggling Pause changes the workflow's paused state; StateChanged unchecks it silently once the
  // work has ended.
  connect(pause_, &QAction::toggled, this, [this](bool on) { workflow_.SetPaused(on); });
  connect(shutdownWhenFinished_, &QAction::toggled, this, [this](bool on) { workflow_.ShutdownWhenFinished = on; });
  connect(closeOnTerminate_, &QAction::toggled, this, [this](bool on) { workflow_.CloseOnTerminate = on; });
  connect(exit_, &QAction::triggered, this, &QWidget::close);

  // The action group makes the priority entries mutually exclusive. The entry matching the saved
  // conversion priority starts out checked.
  priorities_ = new QActionGroup(this);
  const char* names[] = {"Idle", "Lowest", "Below normal", "Normal", "Higher", "Highest", "Time critical"};
  for (int p = tpIdle; p <= tpTimeCritical; ++p) {
    QAction* a = make(names[p]);
    a->setCheckable(true);
    a->setChecked(p == settings_.Enc_Conversion_priority());
    priorities_->addAction(a);
    // The one place the priority is chosen: it applies to a running conversion at once
    // and is kept for the next ones.
    connect(a, &QAction::triggered, this, [this, p] {
      const auto priority = static_cast<TThreadPriority>(p);
      if (workflow_.State() == TWorkState::Converting) session_.SetPriority(priority);
      settings_.Set_Enc_Conversion_priority(priority);
      settings_.SaveSettings(store_);
    });
  }

  // The options dialog, opened on one of its pages.
  const std::pair<const char*, int> pages[] = {
      {"General", TFrm_Options::pgGeneral},   {"Chapters", TFrm_Options::pgChapters},
      {"Menu", TFrm_Options::pgMenu},         {"TV format", TFrm_Options::pgTvFormat},
      {"Burning", TFrm_Options::pgBurning},   {"Subtitles", TFrm_Options::pgSubtitles},
      {"Audio", TFrm_Options::pgAudio},       {"Encoding", TFrm_Options::pgEncoding}};
  for (const auto& [name, page] : pages) {
    QAction* a = make(name);
    // Writing page = page copies the value into the closure, because C++17 lambdas cannot capture
    // a structured binding directly.
    connect(a, &QAction::triggered, this, [this, page = page] { ShowOptions(page); });
    settingsPages_ << a;
  }
}

void TFrm_AuteurMain::BuildMenus() {
  QMenu* project = menuBar()->addMenu(Q(Tr("&Project")));
  project->addActions({newProject_, loadProject_});
  recentMenu_ = project->addMenu(Q(Tr("Recent Projects")));
  recentMenu_->setObjectName("RecentProjects");
  // The recent list is rebuilt each time the menu is about to open, and once now so it is not
  // empty before then.
  connect(recentMenu_, &QMenu::aboutToShow, this, &TFrm_AuteurMain::FillRecentMenu);
  FillRecentMenu();
  project->addAction(saveProject_);
  project->addSeparator();
  project->addAction(dvdFolderName_);
  project->addSeparator();
  project->addAction(burnExisting_);
  project->addAction(saveIso_);
  project->addSeparator();
  project->addAction(exit_);

  QMenu* edit = menuBar()->addMenu(Q(Tr("&Edit")));
  edit->addActions({undo_, redo_});
  edit->addSeparator();
  edit->addActions({addVideo_, removeVideo_, moveUp_, moveDown_});
  edit->addSeparator();
  edit->addActions({addChapter_, addChapterHere_, removeChapter_, addSubtitle_});
  edit->addSeparator();
  edit->addAction(playAudio_);
  edit->addAction(properties_);

  QMenu* build = menuBar()->addMenu(Q(Tr("&Build")));
  build->addActions({buildDvd_, pause_});
  QMenu* priority = build->addMenu(Q(Tr("Priority")));
  priority->addActions(priorities_->actions());
  build->addSeparator();
  build->addActions({shutdownWhenFinished_, closeOnTerminate_});

  QMenu* settings = menuBar()->addMenu(Q(Tr("&Settings")));
  settings->addActions(settingsPages_);

  QMenu* view = menuBar()->addMenu(Q(Tr("&View")));
  // The dock's toggle action shows its visibility and switches it.
  view->addAction(previewDock_->toggleViewAction());
  QAction* language = view->addAction(Q(Tr("Language")));
  // A negative page makes ShowOptions open on the language page that the shell adds.
  connect(language, &QAction::triggered, this, [this] { ShowOptions(-1); });
  // The View menu is kept so BuildCentre can put the log toggle in front of the preview toggle.
  viewMenu_ = view;

  QMenu* help = menuBar()->addMenu(Q(Tr("&Help")));
  QAction* checkUpdate = help->addAction(Q(Tr("Check update")));
  checkUpdate->setObjectName("MnucheckUpdate");
  connect(checkUpdate, &QAction::triggered, this, [this] { shell_->CheckNow(); });
}

void TFrm_AuteurMain::BuildToolBar() {
  QToolBar* bar = addToolBar(Q(Tr("Commands")));
  toolBar_ = bar;
  bar->setObjectName("commands");
  // Icons with their tooltips for the project and list commands; the main actions carry
  // their words too. All of it fits the first-start width, so nothing hides behind the
  // toolbar's overflow button.
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->addActions({newProject_, loadProject_, saveProject_});
  bar->addSeparator();
  bar->addActions({addVideo_, removeVideo_, moveUp_, moveDown_});
  bar->addSeparator();
  bar->addActions({buildDvd_, pause_});
  // Only these three commands show their text beside the icon; the rest stay icon-only.
  for (QAction* a : {addVideo_, buildDvd_, pause_})
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Each toolbar button's accessible name is its action's caption, because icon-only buttons show
  // no text.
  for (QAction* a : bar->actions())
    if (QWidget* button = bar->widgetForAction(a)) button->setAccessibleName(a->text());
}

void TFrm_AuteurMain::BuildCentre() {
  treeModel_ = new TSegmentTreeModel(session_.Project(), session_.Menu(), this);
  tree_ = new QTreeView(this);
  tree_->setModel(treeModel_);
  // The delegate is parented to the tree, so Qt deletes it together with the tree.
  tree_->setItemDelegate(new TSegmentTreeDelegate(*treeModel_, tree_));
  tree_->setHeaderHidden(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::DoubleClicked);
  // Drag and drop serve both moving titles and dropping files. UpdateCommands switches it off
  // whenever the window is not idle.
  tree_->setDragDropMode(QAbstractItemView::DragDrop);
  tree_->setDefaultDropAction(Qt::MoveAction);
  tree_->setDropIndicatorShown(true);
  tree_->setAcceptDrops(true);
  tree_->setDragEnabled(true);
  // Adding removeVideo_ to the tree makes the widget-scoped Delete shortcut work there.
  tree_->addAction(removeVideo_);
  tree_->setObjectName("SegmentTree");
  tree_->setAccessibleName(Q(Tr("Titles of the DVD")));
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QWidget::customContextMenuRequested, this, &TFrm_AuteurMain::ShowTreeMenu);
  setCentralWidget(tree_);
  // The hint is a child of the viewport, so it covers the list's area and follows its size through
  // its own event filter.
  emptyHint_ = new TEmptyProjectHint(tree_->viewport());
  connect(emptyHint_, &TEmptyProjectHint::AddFilesClicked, this, &TFrm_AuteurMain::AddVideoFile);
  // The model signals from inside the view's drop handling: act once it has returned.
  connect(treeModel_, &TSegmentTreeModel::FilesDropped, this,
          [this](const QStringList& files, int segment) { AddPending(Paths(files), segment); }, Qt::QueuedConnection);
  // Queued like FilesDropped. A move that arrives while busy or adding is ignored. After the model
  // refresh, the moved title is selected again at its new row.
  connect(treeModel_, &TSegmentTreeModel::SegmentMoved, this, [this](int from, int to) {
    if (workflow_.Busy() || Adding()) return;
    session_.Project().Move(static_cast<size_t>(from), static_cast<size_t>(to));
    MarkModified();
    ProjectChanged();
    tree_->setCurrentIndex(treeModel_->SegmentIndex(to));
  }, Qt::QueuedConnection);
  connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { ChooseMenuEntry(index); });
  connect(treeModel_, &TSegmentTreeModel::MenuTextChanged, this, &TFrm_AuteurMain::PreviewMenu);
  connect(treeModel_, &TSegmentTreeModel::Edited, this, &TFrm_AuteurMain::MarkModified);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UpdateCommands();
    ShowSubtitleBar();
    PreviewSelected();
  });

  logModel_ = new TLogModel(log_, this);
  logView_ = new QListView(this);
  logView_->setModel(logModel_);
  logView_->setUniformItemSizes(true);
  logView_->setIconSize(QSize(16, 16));
  logView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* filter = new QComboBox(this);
  // Each entry stores a set of severity bits as its item data. "Everything" leaves out debug
  // entries, which only "Debug" includes.
  filter->addItem(Q(Tr("Everything")), static_cast<int>(kAllSeverities & ~SeverityBit(EVT_DEBUG)));
  filter->addItem(Q(Tr("Warnings and errors")),
                  static_cast<int>(SeverityBit(EVT_WARNING) | SeverityBit(EVT_ERROR) | SeverityBit(EVT_CRITICAL)));
  filter->addItem(Q(Tr("Errors")), static_cast<int>(SeverityBit(EVT_ERROR) | SeverityBit(EVT_CRITICAL)));
  filter->addItem(Q(Tr("Debug")), static_cast<int>(kAllSeverities));
  connect(filter, &QComboBox::currentIndexChanged, this,
          [this, filter](int) { logModel_->SetFilter(static_cast<TSeveritySet>(filter->currentData().toInt())); });
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  auto* show = new QLabel(Q(Tr("&Show:")), panel);
  show->setBuddy(filter);
  filter->setAccessibleName(Q(Tr("Log entries shown")));
  logView_->setAccessibleName(Q(Tr("Log")));
  top->addWidget(show);
  top->addWidget(filter);
  top->addStretch();
  layout->addLayout(top);
  layout->addWidget(logView_);
  logDock_ = new QDockWidget(Q(Tr("Log")), this);
  logDock_->setObjectName("log");
  logDock_->setWidget(panel);
  addDockWidget(Qt::BottomDockWidgetArea, logDock_);
  // Inserting before the first existing action puts the log toggle ahead of the preview toggle.
  viewMenu_->insertAction(viewMenu_->actions().value(0), logDock_->toggleViewAction());
  log_.OnLogEntryAdded = [this](TLog&, TSeverity, const std::string& text) {
    // Each new log entry grows the model and scrolls to it; the tray tooltip shows the latest
    // line.
    logModel_->EntryAdded();
    logView_->scrollToBottom();
    if (tray_) tray_->setToolTip(Q(text));
  };
}

void TFrm_AuteurMain::BuildStatusBar() {
  statusLabel_ = new QLabel(this);
  infoLabel_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  // 0–65535 is the bar's range for builds. File addition, duration scans and ISO writing set their
  // own ranges and put this one back afterwards.
  progress_->setRange(0, 65535);
  progress_->setMaximumWidth(240);
  progress_->setVisible(false);
  discFill_ = new TDiscFillBar(this);
  statusBar()->addWidget(infoLabel_, 1);
  statusBar()->addWidget(statusLabel_, 1);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(discFill_);
  // The estimate opens every title: it waits until changes have settled.
  estimateTimer_.setSingleShot(true);
  // Every ProjectChanged restarts this single-shot timer, so a burst of changes less than 150 ms
  // apart produces one estimate.
  estimateTimer_.setInterval(150);
  connect(&estimateTimer_, &QTimer::timeout, this, &TFrm_AuteurMain::UpdateEstimate);
  // The tray icon exists only where a system tray is available; remote commands 14–16 and the log
  // tooltip check tray_ before using it.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // Without a window icon, the style's DVD drive icon is used.
    tray_ = new QSystemTrayIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DriveDVDIcon) : windowIcon(), this);
    tray_->setToolTip(kProductName);
    connect(tray_, &QSystemTrayIcon::activated, this, [this] {
      showNormal();
      activateWindow();
    });
    tray_->show();
  }
}

// ---------------------------------------------------------------- start and close

void TFrm_AuteurMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // activated_ limits this to the first show; later shows after hiding do nothing here.
  if (activated_) return;
  activated_ = true;
  // The command line is acted on once the window is up, from the event loop.
  QTimer::singleShot(0, this, &TFrm_AuteurMain::FirstActivation);
}

void TFrm_AuteurMain::FirstActivation() {
  // The workflow is told it has started before anything from the command line runs. Command lines
  // forwarded before the first show are handled last, because ActOnForwarded refused them until
  // activated_ was set.
  workflow_.Started();
  shell_->AutomaticCheck();
  log_.InfoFmt("Log file is located in \"%s\"", log_.LogFolder().string());
  ActOn(commandLine_);
  ActOnForwarded();
}

void TFrm_AuteurMain::ActOn(const TCommandLine& commandLine) {
  for (const std::string& arg : commandLine.ignored) log_.WarningFmt("Command line argument \"%s\" ignored", arg);
  // Checking these actions emits toggled, which also sets the matching workflow fields.
  if (commandLine.shutdown) shutdownWhenFinished_->setChecked(true);
  if (commandLine.close) closeOnTerminate_->setChecked(true);
  // With files, any auto-build waits for AdditionEnded. Without files, BuildDvd runs at once; on
  // an empty unattended project it ends the run as having nothing to build.
  if (!commandLine.files.empty()) AddPending(commandLine.files);
  else if (autoBuild_) BuildDvd();
}

// ---------------------------------------------------------------- other programs

void TFrm_AuteurMain::AttachInstance(TAppInstance& instance) {
  instance_ = &instance;
  // Workflow notifications are passed on to the other instance.
  workflow_.OnNotify = [this](int code, int value) { instance_->Notify(code, value); };
  // A negative descriptor means there is no socket to watch, so no remote messages are received.
  if (instance.SocketFd() < 0) return;
  remote_ = new QSocketNotifier(static_cast<qintptr>(instance.SocketFd()), QSocketNotifier::Read, this);
  connect(remote_, &QSocketNotifier::activated, this, &TFrm_AuteurMain::ReceiveRemote);
}

void TFrm_AuteurMain::ReceiveRemote() {
  if (!instance_) return;
  // Every message waiting when the socket becomes readable is handled in one pass.
  for (const TRemoteMessage& m : instance_->Receive()) {
    switch (m.kind) {
      case TRemoteMessage::Command: RemoteCommand(m.command); break;
      case TRemoteMessage::CommandLine: ForwardedCommandLine(m.args, m.folder); break;
      case TRemoteMessage::Ignored: log_.WarningFmt("Remote message ignored: %s", m.why); break;
    }
  }
}

void TFrm_AuteurMain::RemoteCommand(int command) {
  const bool converting = workflow_.State() == TWorkState::Converting;
  // Codes come in pairs where the even code shows or sets and the odd code hides or clears: 0/1
  // preview, 2/3 info label, 4/5 log, 10/11 shutdown when finished, 12/13 close on terminate.
  // Codes 6/7 pause and resume, but only during a conversion. Unknown codes are ignored.
  switch (command) {
    case 0: case 1: previewDock_->setVisible(command == 0); break;
    case 2: case 3: infoLabel_->setVisible(command == 2); break;
    case 4: case 5: logDock_->setVisible(command == 4); break;
    case 6: case 7:
      if (converting && pause_->isChecked() != (command == 6)) pause_->setChecked(command == 6);
      break;
    case 8:
      // remoteClose_ is set only for the synchronous close() call, so ConfirmUnsavedChanges logs
      // instead of asking.
      remoteClose_ = true;
      close();
      remoteClose_ = false;
      break;
    case 9:
      // Ends the program at once, without the close question; a running build stops.
      if (modified_ && !session_.Project().Empty()) log_.Warning("The changes to the project were not saved.");
      session_.Cancel();
      // closeAllowed_ lets the close that follows from exiting skip every question in closeEvent.
      closeAllowed_ = true;
      exitCode_ = 0;
      QCoreApplication::exit(0);
      break;
    case 10: case 11: shutdownWhenFinished_->setChecked(command == 10); break;
    case 12: case 13: closeOnTerminate_->setChecked(command == 12); break;
    case 14:
      if (tray_) tray_->hide();
      hide();
      break;
    case 15:
      // Hidden without a tray icon, the window could never be brought back.
      if (!tray_) {
        log_.Warning("There is no system tray: the window stays shown.");
        break;
      }
      tray_->show();
      hide();
      break;
    case 16:
      if (tray_) tray_->hide();
      showNormal();
      break;
    default: break;
  }
}

void TFrm_AuteurMain::ForwardedCommandLine(const std::vector<std::string>& args, const fs::path& folder) {
  // The arguments are parsed relative to the folder the other start ran in, then queued behind any
  // others.
  forwarded_.push_back(ParseCommandLine(args, folder));
  if (isVisible()) {
    raise();
    activateWindow();
  }
  if (workflow_.Busy() || Adding()) log_.Info("A command line from another start waits until the current work has ended.");
  ActOnForwarded();
}

void TFrm_AuteurMain::ActOnForwarded() {
  // One at a time: the next waits until what this one started has ended.
  if (!activated_ || forwarded_.empty() || workflow_.Busy() || Adding()) return;
  const TCommandLine next = std::move(forwarded_.front());
  forwarded_.pop_front();
  // Each forwarded line replaces the auto-build and unattended choices made by the first command
  // line.
  autoBuild_ = next.autoBuild;
  workflow_.Unattended = next.autoBuild;
  ActOn(next);
  // If the line started nothing (for example, only ignored arguments), the next one is handled
  // straight away.
  if (!workflow_.Busy() && !Adding()) ActOnForwarded();
}

void TFrm_AuteurMain::closeEvent(QCloseEvent* event) {
  if (!closeAllowed_) {
    // The close is postponed, not refused: once the addition stops, AdditionEnded calls close()
    // again, and the save question comes then.
    if (Adding()) {
      // The step running now ends first; the window closes after it.
      stopAdding_ = true;
      // A duration scan in progress is told to stop, so the wait in AskDuration ends.
      if (scanning_) scanning_->Stop();
      closeAfterAdding_ = true;
      event->ignore();
      return;
    }
    // What would be lost is asked about first, while the user is there to answer.
    if (!ConfirmUnsavedChanges()) {
      event->ignore();
      return;
    }
    // During a build the controller cancels it and closes the window at its end.
    if (!workflow_.QueryClose()) {
      event->ignore();
      return;
    }
  }
  // The finish step closes the window by itself ("Close on terminate", shut down).
  if (closeAllowed_ && modified_ && !session_.Project().Empty())
    log_.Warning("The changes to the project were not saved.");
  // The placement and dock visibility are saved every time the window actually closes. A store
  // that fails to save is only logged.
  StorePlacement(*this, store_);
  store_.WriteBool(TAuteurSettings::kRootKey, "Dkp_Log_Visible", logDock_->isVisible());
  store_.WriteBool(TAuteurSettings::kRootKey, "Dkp_Preview_Visible", previewDock_->isVisible());
  std::string error;
  if (!store_.Save(&error)) log_.WarningFmt("Window values not saved: %s", error);
  if (tray_) tray_->hide();
  event->accept();
}

void TFrm_AuteurMain::CloseWindow() {
  closeAllowed_ = true;
  // Queued so the close happens after the caller returns; closeAllowed_ skips the questions in
  // closeEvent.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- adding files

void TFrm_AuteurMain::AddPending(const std::vector<fs::path>& names, int segment) {
  // One addition at a time, and none during a build; the names are dropped with a warning.
  if (Adding() || workflow_.Busy()) {
    log_.Warning("Files can be added once the current work has ended.");
    return;
  }
  // A project among the names replaces the one open now.
  if (std::any_of(names.begin(), names.end(), [](const fs::path& n) { return n.extension() == ".vidproj"; }) &&
      !ConfirmUnsavedChanges()) {
    // Declining the save question also cancels a pending auto-build.
    autoBuild_ = false;
    return;
  }
  std::vector<fs::path> rest;
  TVideo_segments_collection& project = session_.Project();
  for (const fs::path& name : names) {
    // A subtitle file dropped on a title is attached to that title directly. segment is -1 unless
    // the files were dropped on a title, so every other name goes through the normal addition.
    if (segment >= 0 && segment < static_cast<int>(project.Count()) && IsSubtitleFileName(name)) {
      TVideoSegmentstorage& seg = project[static_cast<size_t>(segment)];
      if (seg.External_Subts.Contains(name.string()))
        log_.WarningFmt("Subtitle File \"%s\" ignored, it is already included in this video segments.", name.string());
      else if (session_.AttachSubtitle(seg, name))
        MarkModified();
      continue;
    }
    rest.push_back(name);
  }
  // When only subtitles were dropped, no addition starts and the tree is simply refreshed.
  if (rest.empty()) {
    ProjectChanged();
    return;
  }
  stopAdding_ = false;
  // The addition asks AskDuration whenever a file's length cannot be read from its container.
  addition_ = std::make_unique<TFileAddition>(session_, rest, [this](IDurationScan& f) { return AskDuration(f); });
  // During adding, the bar counts files: it runs from 0 to the number of names.
  progress_->setRange(0, static_cast<int>(rest.size()));
  progress_->setValue(0);
  progress_->setVisible(true);
  statusLabel_->setText(Q(Tr("Adding files...")));
  UpdateCommands();
  addTimer_.start();
}

void TFrm_AuteurMain::AddStep() {
  // A duration scan runs the event loop while it waits: no second step meanwhile.
  addTimer_.stop();
  if (!addition_) return;
  // Once stopping is requested, no further file is taken; the summary covers the files handled so
  // far.
  if (!stopAdding_) addition_->Step();
  progress_->setValue(static_cast<int>(addition_->Taken()));
  ProjectChanged();
  // Without the restart on the next line, the timer stays stopped, so a run of steps ends only
  // here.
  if (stopAdding_ || addition_->Done()) AdditionEnded();
  else addTimer_.start();
}

void TFrm_AuteurMain::AdditionEnded() {
  const TAddSummary summary = addition_->Summary();
  // addition_ is released before the display is refreshed, and before any close or build it may
  // lead to.
  addition_.reset();
  // A project file among the names is now the project, as it was saved; anything else
  // added is a change to the project.
  const auto loaded = std::find_if(summary.files.begin(), summary.files.end(),
                                   [](const TAddedFile& f) { return f.outcome == TAddedFile::ProjectLoaded; });
  if (loaded != summary.files.end()) {
    // The absolute path is kept, so the recent list and window title do not depend on the working
    // directory.
    projectFile_ = fs::absolute(loaded->name);
    history_->Reset();
    recent_->Add(projectFile_);
    SetModified(false);
  } else if (summary.Added() > 0) {
    MarkModified();
  }
  progress_->setVisible(false);
  // The bar's range goes back to the build range set in BuildStatusBar.
  progress_->setRange(0, 65535);
  statusLabel_->clear();
  ProjectChanged();
  if (closeAfterAdding_) {
    closeAfterAdding_ = false;  // the user may still keep the window at the save question
    close();
    return;
  }
  if (summary.AnyFailed()) {
    const TNotAddedText message = NotAddedText(summary);
    // In an unattended run ShowMessage does nothing, so failures stay in the log only.
    ShowMessage(QMessageBox::Warning, Q(message.text), Q(message.detail));
  }
  // Queued so a forwarded line runs after this method, and any build it starts, has returned.
  QTimer::singleShot(0, this, &TFrm_AuteurMain::ActOnForwarded);
  if (!autoBuild_) return;
  autoBuild_ = false;
  // The auto-build runs once. If nothing was added in an unattended run, it ends with exit code 1.
  if (!session_.Project().Empty()) {
    BuildDvd();
  } else if (workflow_.Unattended) {
    exitCode_ = 1;
    workflow_.NothingToBuild();
  }
}

int64_t TFrm_AuteurMain::AskDuration(IDurationScan& file) {
  // The container does not tell the length: the user types it or has it measured.
  if (!workflow_.Unattended) {
    TFrm_Duration dialog(file, this);
    // A cancelled dialog, or a duration that is not positive, gives -1.
    return dialog.exec() == QDialog::Accepted && dialog.DurationUs() > 0 ? dialog.DurationUs() : -1;
  }
  // Nobody is there to ask: read the file through on a thread of its own while the
  // window stays alive and shows how far the reading got.
  std::atomic<int> permille{0};
  std::atomic<bool> finished{false};
  int64_t result = 0;
  QEventLoop loop;
  scanning_ = &file;
  statusLabel_->setText(Q(Tr("Determine movie duration")));
  progress_->setRange(0, 1000);
  // The worker captures locals by reference; the join below keeps them alive until it has
  // finished.
  std::thread worker([&] {
    result = file.Scan([&](int64_t, int64_t read, int64_t total) {
      if (total > 0) permille = static_cast<int>(std::min<int64_t>(1000, read * 1000 / total));
    });
    finished = true;
    dispatcher_.Post([&loop] { loop.quit(); });
  });
  QTimer tick;
  // The bar is refreshed from the atomic every 100 ms, because the worker must not touch widgets.
  connect(&tick, &QTimer::timeout, this, [&] { progress_->setValue(permille.load()); });
  tick.start(100);
  // If the scan finished before this point, the nested loop is not entered at all.
  if (!finished) loop.exec();
  worker.join();
  dispatcher_.Drain();  // the quit posted above must not reach a loop that is gone
  scanning_ = nullptr;
  // The bar goes back to counting files (or to the build range when no addition is running).
  progress_->setRange(0, addition_ ? static_cast<int>(addition_->Count()) : 65535);
  statusLabel_->setText(Q(Tr("Adding files...")));
  // A stop requested during the scan gives 0 instead of the measured length.
  return stopAdding_ ? 0 : result;
}

// ---------------------------------------------------------------- commands

void TFrm_AuteurMain::NewProject() {
  // A new project is refused while busy or adding, and when the save question is cancelled.
  if (workflow_.Busy() || Adding() || !ConfirmUnsavedChanges()) return;
  session_.NewProject();
  projectFile_.clear();
  history_->Reset();
  SetModified(false);
  ProjectChanged();
}

void TFrm_AuteurMain::LoadProject() {
  if (workflow_.Busy() || Adding() || !ConfirmUnsavedChanges()) return;
  // The dialog starts in the project folder used last, or in Documents.
  const fs::path file = AskProjectFile(false, folders_->Folder(TDialogKind::Project, xdg::DocumentsDir()));
  if (file.empty()) return;
  ReadProject(file);
}

bool TFrm_AuteurMain::ReadProject(const fs::path& file) {
  // The session loads the file. The window then takes it as the current, unmodified project, or,
  // on failure, shows the error and keeps the project it had.
  const TProjectLoadResult r = session_.LoadProject(file);
  if (r.loaded) {
    projectFile_ = file;
    history_->Reset();
    recent_->Add(file);
    SetModified(false);
  } else {
    // The project in the window is still the one it was, changes and all.
    ShowMessage(QMessageBox::Warning, Q(r.error));
  }
  ProjectChanged();
  return r.loaded;
}

bool TFrm_AuteurMain::SaveProject() {
  // An unsaved project suggests its name plus ".vidproj" in the remembered folder; a saved one
  // suggests its own file.
  const fs::path suggested =
      projectFile_.empty()
          ? folders_->Folder(TDialogKind::Project, xdg::DocumentsDir()) / (session_.Project().Project_Name() + ".vidproj")
          : projectFile_;
  fs::path file = AskProjectFile(true, suggested);
  if (file.empty()) return false;
  // The extension is appended rather than replaced, so "trip" becomes "trip.vidproj" and
  // "trip.mp4" becomes "trip.mp4.vidproj".
  if (file.extension() != ".vidproj") file += ".vidproj";
  return WriteProject(file);
}

// Asks for a file only when the project has never been saved.
bool TFrm_AuteurMain::SaveChanges() { return projectFile_.empty() ? SaveProject() : WriteProject(projectFile_); }

bool TFrm_AuteurMain::WriteProject(const fs::path& file) {
  if (!session_.SaveProject(file)) {
    ShowMessage(QMessageBox::Warning, Q(Tr("The project could not be saved.")), Q(Tr("See the log for more details.")));
    return false;
  }
  projectFile_ = file;
  projectFile_.replace_extension(".vidproj");  // as the project file layer writes it
  // The file holds the project as it is now, edits not yet recorded included.
  history_->Commit();
  history_->MarkSaved();
  recent_->Add(projectFile_);
  SetModified(false);
  return true;
}

bool TFrm_AuteurMain::ConfirmUnsavedChanges() {
  // An emptied project has nothing to save: its file, if any, is left as it was.
  if (!modified_ || session_.Project().Empty()) return true;
  // Nobody can answer in an unattended run or a remote close: the changes are dropped with a
  // warning and the caller goes ahead.
  if (workflow_.Unattended || remoteClose_) {
    log_.Warning("The changes to the project were not saved.");
    return true;
  }
  QMessageBox box(QMessageBox::Question, kProductName, Q(Tr("Save changes?")),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setInformativeText(Q(Tr("The project \"%s\" has changes that are not saved.",
                              projectFile_.empty() ? Tr("Untitled") : projectFile_.stem().string())));
  // The button captions come from the catalogue rather than from Qt's translations.
  box.button(QMessageBox::Save)->setText(Q(Tr("Save")));
  box.button(QMessageBox::Discard)->setText(Q(Tr("Discard")));
  box.button(QMessageBox::Cancel)->setText(Q(Tr("Cancel")));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  box.setObjectName("SaveChangesQuestion");
  box.setAccessibleName(Q(Tr("Save changes?")));
  // Escape or closing the box counts as Cancel and returns false, so the caller stops.
  switch (box.exec()) {
    case QMessageBox::Save: return SaveChanges();  // a cancelled file dialog cancels too
    case QMessageBox::Discard: return true;
    default: return false;
  }
}

void TFrm_AuteurMain::MarkModified() {
  // Every edit ends here, whichever control made it: one step to undo.
  history_->Commit();
  SetModified(true);
  UpdateCommands();
}

void TFrm_AuteurMain::SetModified(bool modified) {
  modified_ = modified;
  // While busy the title shows the progress; it comes back when the work ends.
  if (!workflow_.Busy()) UpdateTitle();
}

void TFrm_AuteurMain::UpdateTitle() {
  const std::string name = projectFile_.empty() ? Tr("Untitled") : projectFile_.stem().string();
  // Qt replaces "[*]" with an asterisk while windowModified is set, giving for example "holiday* -
  // Vidoria".
  setWindowTitle(Q(name) + "[*] - " + kProductName);
  setWindowModified(modified_);
}

void TFrm_AuteurMain::AddVideoFile() {
  // An unattended run cannot show a file dialog, so asking for files ends the run with exit code
  // 1.
  if (workflow_.Unattended) {
    // Nobody is there to pick files.
    autoBuild_ = false;
    exitCode_ = 1;
    workflow_.NothingToBuild();
    return;
  }
  // The dialog is opened non-modally and deleted when it closes. Chosen files go to AddPending,
  // and the folder of the first file is remembered.
  auto* dialog = new QFileDialog(this, Q(Tr("Select a multimedia file")),
                                 Q(folders_->Folder(TDialogKind::AddFiles, xdg::DocumentsDir()).string()));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilters(QtFilters(videoFilter_));
  connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
    if (!files.isEmpty()) folders_->Remember(TDialogKind::AddFiles, files.front().toStdString());
    AddPending(Paths(files));
  });
  // Cancelling the dialog cancels a pending auto-build, so a later addition does not start a
  // build.
  connect(dialog, &QFileDialog::rejected, this, [this] { autoBuild_ = false; });
  dialog->open();
}

// Uses the current index, not the whole selection; it gives the title that index belongs to.
int TFrm_AuteurMain::SelectedSegment() const { return treeModel_->SegmentOf(tree_->currentIndex()); }

void TFrm_AuteurMain::RemoveSelected() {
  std::vector<int> segments;
  for (const QModelIndex& i : tree_->selectionModel()->selectedIndexes()) {
    const auto* n = treeModel_->NodeAt(i);
    if (!n) continue;
    if (n->kind == TSegmentTreeModel::Kind::Menu) {
      // Removing the menu node does not delete the menu; it only marks it as not present.
      session_.Menu().Set_present(false);
      MarkModified();
    } else if (n->kind == TSegmentTreeModel::Kind::Segment) {
      segments.push_back(n->segment);
    }
  }
  // Titles are deleted from the highest index down, so earlier deletions do not shift the rest.
  // For example, with 1 and 3 selected, 3 goes first and then 1.
  std::sort(segments.rbegin(), segments.rend());
  for (int s : segments) session_.Project().DeleteSegment(static_cast<size_t>(s));
  if (!segments.empty()) MarkModified();
  ProjectChanged();
}

void TFrm_AuteurMain::MoveSelected(int delta) {
  const int s = SelectedSegment();
  const int to = s + delta;
  // A move past either end does nothing; for example, moving the first title up gives a target of
  // -1.
  if (s < 0 || to < 0 || to >= static_cast<int>(session_.Project().Count())) return;
  session_.Project().Move(static_cast<size_t>(s), static_cast<size_t>(to));
  MarkModified();
  ProjectChanged();
  // The moved title stays selected at its new row.
  tree_->setCurrentIndex(treeModel_->SegmentIndex(to));
}

// The subtitle settings bar follows the subtitle file selected in the tree; moving on
// without "Save changes" writes nothing.
void TFrm_AuteurMain::ShowSubtitleBar() {
  const auto* n = treeModel_->NodeAt(tree_->currentIndex());
  const bool file = n && (n->kind == TSegmentTreeModel::Kind::SubtitleFile || n->kind == TSegmentTreeModel::Kind::SubtitleStream);
  // The dock is created the first time it is needed and then reused.
  if (!subtitleDock_) {
    subtitleDock_ = new QDockWidget(Q(Tr("Subtitle settings")), this);
    subtitleDock_->setObjectName("subtitleSettings");
    subtitleDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::TopDockWidgetArea, subtitleDock_);
  }
  // The previous bar is deleted on every selection change, so edits not saved with "Save changes"
  // are lost.
  delete subtitleDock_->widget();
  subtitleDock_->setWidget(nullptr);
  if (!file || workflow_.Busy() || n->segment < 0) {
    subtitleDock_->hide();
    return;
  }
  TVideoSegmentstorage& seg = session_.Project()[static_cast<size_t>(n->segment)];
  // item is the subtitle's index in the title's external subtitle list; an index outside it hides
  // the dock.
  if (n->item < 0 || static_cast<size_t>(n->item) >= seg.External_Subts.Count()) {
    subtitleDock_->hide();
    return;
  }
  auto* bar = new TSubtitleBar(seg.External_Subts[static_cast<size_t>(n->item)], subtitleDock_);
  connect(bar, &TSubtitleBar::Saved, this, [this] {
    MarkModified();
    treeModel_->Refresh();
  });
  subtitleDock_->setWidget(bar);
  subtitleDock_->show();
}

// The menu's background is a picture chosen in a file dialog, its fonts in a font dialog.
void TFrm_AuteurMain::ChooseMenuEntry(const QModelIndex& index) {
  const auto* n = treeModel_->NodeAt(index);
  if (!n || workflow_.Busy()) return;
  TMenuStorage& menu = session_.Menu();
  if (n->kind == TSegmentTreeModel::Kind::MenuBackground) {
    // A background stored with a folder opens there. A bare file name is joined to the remembered
    // picture folder.
    const fs::path start = fs::path(menu.background).has_parent_path()
                               ? fs::path(menu.background)
                               : folders_->Folder(TDialogKind::Picture, xdg::DocumentsDir()) / menu.background;
    const QString file = QFileDialog::getOpenFileName(this, Q(Tr("Menu background")), Q(start.string()),
                                                      Q(Tr("Pictures")) + " (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff)");
    if (file.isEmpty()) return;
    folders_->Remember(TDialogKind::Picture, file.toStdString());
    menu.background = file.toStdString();
  } else if (n->kind == TSegmentTreeModel::Kind::MenuTitleFont || n->kind == TSegmentTreeModel::Kind::MenuItemsFont) {
    TFontDesc& font = n->kind == TSegmentTreeModel::Kind::MenuTitleFont ? menu.Title_Font : menu.Items_Font;
    QFont current(Q(font.Name), font.Size);
    current.setBold(font.Bold);
    current.setItalic(font.Italic);
    current.setUnderline(font.Underline);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, this);
    if (!ok) return;
    font.Name = chosen.family().toStdString();
    // QFont gives a point size of -1 for fonts sized in pixels; in that case the stored size is
    // kept.
    font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
    font.Bold = chosen.bold();
    font.Italic = chosen.italic();
    font.Underline = chosen.underline();
  } else {
    return;
  }
  MarkModified();
  treeModel_->Refresh();
  PreviewMenu();
}

// Plays the selected audio track, or stops the one playing.
void TFrm_AuteurMain::PlayAudio() {
  // The same command stops a track that is playing, and UpdateCommands relabels it to match.
  if (player_ && player_->Playing()) {
    player_->Stop();
    return;
  }
  const auto* n = treeModel_->NodeAt(tree_->currentIndex());
  if (!n || n->kind != TSegmentTreeModel::Kind::Audio || n->segment < 0) return;
  const TVideoSegmentstorage& seg = session_.Project()[static_cast<size_t>(n->segment)];
  // The first file of the title's first set is played, with the audio node's item as the stream.
  if (seg.FileSet.Empty() || seg.FileSet[0].Cluster.Count() == 0) return;
  player_ = std::make_unique<TAVAudioStreamPlayer>(dispatcher_);
  player_->OnStopped = [this](bool ok, const std::string& error) {
    if (!ok) log_.Warning(error);
    UpdateCommands();
  };
  std::string error;
  if (!player_->Create(seg.FileSet[0].Cluster.Item(0).FileName, n->item, error) || !player_->Play()) {
    if (!error.empty()) log_.Warning(error);
    // If the player cannot be created or started, it is dropped and any error is logged.
    player_.reset();
  }
  UpdateCommands();
}

// The preview follows the node selected in the tree, while the panel is shown: the menu's
// nodes show a menu page, a segment's a picture of its first file, nothing the logo.
void TFrm_AuteurMain::PreviewSelected() {
  if (!previewDock_->isVisible() || workflow_.Busy()) return;
  const auto* n = treeModel_->NodeAt(tree_->currentIndex());
  if (!n) {
    previewPanel_->ShowLogo();
    return;
  }
  // Nodes that belong to no title (segment below 0) are the menu's, and show a menu page.
  if (n->segment < 0) {
    PreviewMenu();
    return;
  }
  const TVideoSegmentstorage& seg = session_.Project()[static_cast<size_t>(n->segment)];
  if (seg.FileSet.Empty() || seg.FileSet[0].Cluster.Count() == 0) return;
  const std::filesystem::path file = seg.FileSet[0].Cluster.Item(0).FileName;
  UpdatePreviewOverlay(n->segment);
  // The overlay is refreshed on every call, but the file is reloaded only when a different file is
  // shown or the panel was in another mode.
  if (file == previewFile_ && previewPanel_->Mode() == TPreviewMode::InputFile) return;
  previewFile_ = file;
  previewPanel_->ShowFile(file);
}

// The title's subtitles as the disc shows them, drawn over the file's picture. Read when
// first drawn, from a copy of the title: a later change comes here again.
void TFrm_AuteurMain::UpdatePreviewOverlay(int segment) {
  if (segment < 0 || segment >= static_cast<int>(session_.Project().Count())) {
    previewPanel_->SetOverlay({});
    return;
  }
  const TVideoSegmentstorage& seg = session_.Project()[static_cast<size_t>(segment)];
  if (seg.FileSet.Empty()) return;
  auto subtitles = std::make_shared<TSubtitlePreview>();
  // The shared state lets each copy of the closure reuse a single load.
  auto loaded = std::make_shared<int>(-1);  // -1 not read yet, 0 none, 1 read
  TVideoSegmentstorage copy;
  // The closure works on its own copy of the title, so later edits cannot change a preview already
  // set up.
  copy.Assign(seg);
  // The standard the build will choose: forced, or PAL unless the file runs at NTSC rates.
  const TAvFileCluster& first = seg.FileSet[0];
  const double fps = first.real_frame_rate_base > 0 ? double(first.real_frame_rate) / first.real_frame_rate_base : 25;
  const bool pal = settings_.TvFmt_Video_Standard() == vs_forcepal ||
                   (settings_.TvFmt_Video_Standard() == vs_automatic && (fps < 26 || fps > 31));
  previewPanel_->SetOverlay([subtitles, loaded, copy = std::make_shared<TVideoSegmentstorage>(std::move(copy)), pal,
                             this](int ms) -> QImage {
    if (*loaded < 0) *loaded = subtitles->Load(*copy, settings_) ? 1 : 0;
    TBitmap32 picture;
    if (*loaded == 0 || !subtitles->PictureAt(ms, pal, picture)) return {};
    // The QImage only wraps the picture's pixels; copy() makes it own them before picture is
    // destroyed.
    return QImage(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(), picture.Height(), picture.Stride(),
                  QImage::Format_ARGB32)
        .copy();
  });
}

// Shows the menu as it stands, on the page shown last when the menu is already showing.
void TFrm_AuteurMain::PreviewMenu() {
  if (!previewDock_->isVisible() || workflow_.Busy()) return;
  // The page is kept only while a menu page is on show; otherwise the preview opens on page 0.
  const int page = previewPanel_->Mode() == TPreviewMode::MenuPage ? previewPanel_->Slider().value() : 0;
  previewPanel_->ShowMenu([this](int p) { return session_.MenuPreview(p); }, page);
}

// Burns a DVD folder made earlier (the folder holding VIDEO_TS, or VIDEO_TS itself).
void TFrm_AuteurMain::BurnExisting() {
  // Refused while a build or a burn is running.
  if (workflow_.Busy() || (burn_ && burn_->Burning())) return;
  const QString folder = QFileDialog::getExistingDirectory(
      this, Q(Tr("Burn existing DVD")), Q(folders_->Folder(TDialogKind::BurnFolder, settings_.Gen_Workingfolder()).string()));
  if (folder.isEmpty()) return;
  folders_->Remember(TDialogKind::BurnFolder, folder.toStdString());
  BurnFolder(folder);
}

void TFrm_AuteurMain::BurnFolder(const QString& folder) {
  // Also reached from the "DVD ready" dialog, so the busy checks are repeated here.
  if (workflow_.Busy() || !burn_ || burn_->Burning()) return;
  // The workflow gets a starter. It begins the burn and must call done with the result, which the
  // window logs on failure before passing it on.
  workflow_.BurnExisting([this, folder = std::filesystem::path(folder.toStdString())](std::function<void(bool)> done) {
    return burn_->BurnExisting(folder, [this, done = std::move(done)](bool ok) {
      if (!ok) log_.Warning("The DVD was not written");
      done(ok);
    });
  });
  UpdateCommands();
}

// Writes a DVD folder as the same disc image a burn would write, for users with no
// burner or with a virtual drive. genisoimage runs on a thread of its own; the window
// shows its progress.
void TFrm_AuteurMain::SaveIsoImage(const QString& given) {
  // A folder passed in (from the "DVD ready" dialog) skips the question. Otherwise the dialog
  // starts at the last build's folder, or the working folder.
  if (workflow_.Busy() || isoThread_.joinable()) return;
  const QString folder = !given.isEmpty() ? given : QFileDialog::getExistingDirectory(
      this, Q(Tr("Save as ISO image")),
      Q(workflow_.DvdFolder().empty() ? settings_.Gen_Workingfolder() : workflow_.DvdFolder().string()));
  if (folder.isEmpty()) return;
  SaveIsoImageOf(std::filesystem::path(folder.toStdString()));
}

void TFrm_AuteurMain::SaveIsoImageOf(const std::filesystem::path& picked) {
  if (workflow_.Busy() || isoThread_.joinable()) return;
  // Picking VIDEO_TS itself means its parent, and the suggested image goes beside it:
  // /x/Trip/VIDEO_TS gives /x/Trip.iso.
  const std::filesystem::path dvd = picked.filename() == "VIDEO_TS" ? picked.parent_path() : picked;
  const QString file = QFileDialog::getSaveFileName(this, Q(Tr("Save as ISO image")),
                                                    Q((dvd.parent_path() / (dvd.filename().string() + ".iso")).string()),
                                                    Q(Tr("Disc images")) + " (*.iso)");
  if (file.isEmpty()) return;
  const std::string volume = DvdVolumeName(dvd, session_.Menu().title, true);
  // The cancel flag and counters are reset before the thread starts, so the timer does not show
  // the previous image's progress.
  isoCancel_ = false;
  isoDone_ = isoTotal_ = 0;
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->setVisible(true);
  StatusText(Tr("Writing the disc image \"%s\"...", file.toStdString()));
  // The writer thread touches only the atomics and isoCancel_. Everything else happens in the
  // handler it posts back to the window.
  isoThread_ = std::thread([this, dvd, volume, out = std::filesystem::path(file.toStdString())] {
    std::string error;
    const bool ok = WriteImageFile(dvd, volume, out, [this](int64_t done, int64_t total) {
      isoDone_ = done;
      isoTotal_ = total;
    }, &isoCancel_, error);
    dispatcher_.Post([this, ok, error, out] {
      // Joining here clears isoThread_.joinable(), so UpdateCommands enables the image and burn
      // commands again.
      if (isoThread_.joinable()) isoThread_.join();
      isoTimer_.stop();
      progress_->setVisible(false);
      if (ok) log_.InfoFmt("Disc image \"%s\" written", out.string());
      else log_.ErrorFmt("The disc image \"%s\" could not be written: %s", out.string(), error);
      StatusText(ok ? Tr("Disc image written") : Tr("The disc image could not be written"));
      UpdateCommands();
    });
  });
  isoTimer_.start(100);
  UpdateCommands();
}

void TFrm_AuteurMain::ShowOptions(int page) {
  if (workflow_.Busy()) return;
  TFrm_Options dialog(settings_, this);
  dialog.SetStore(&store_);
  const int language = shell_->AddLanguagePage(dialog);
  // A negative page opens the language page that the shell added to this dialog.
  dialog.ShowPage(page < 0 ? language : page);
  // An accepted dialog refreshes the tree, the totals and the disc estimate under the new
  // settings.
  if (dialog.exec() == QDialog::Accepted) ProjectChanged();
}

void TFrm_AuteurMain::EditChapters() {
  const auto* n = treeModel_->NodeAt(tree_->currentIndex());
  if (!n || n->segment < 0 || workflow_.Busy()) return;
  TVideoSegmentstorage& seg = session_.Project()[static_cast<size_t>(n->segment)];
  TFrm_Chapters dialog(seg, this);
  dialog.SetInterval(settings_.Chap_Duration_Ms());
  // The title length is handed over in milliseconds (microseconds / 1000).
  dialog.SetTitleLength(SegmentDurationUs(seg) / 1000);
  // A chapter added goes where the preview stands, when it shows this title.
  if (!seg.FileSet.Empty() && seg.FileSet[0].Cluster.Count() > 0 && seg.FileSet[0].Cluster.Item(0).FileName == previewFile_)
    dialog.SetPreferredStart(previewPanel_->PositionMs());
  if (dialog.exec() == QDialog::Accepted) {
    MarkModified();
    ProjectChanged();
  }
}

void TFrm_AuteurMain::RemoveChapter() {
  const auto* n = treeModel_->NodeAt(tree_->currentIndex());
  if (!n || n->kind != TSegmentTreeModel::Kind::Chapter) return;
  session_.Project()[static_cast<size_t>(n->segment)].Chapters.Delete(static_cast<size_t>(n->item));
  MarkModified();
  ProjectChanged();
}

void TFrm_AuteurMain::AddSubtitle() {
  const int s = SelectedSegment();
  if (s < 0) return;
  const QString file = QFileDialog::getOpenFileName(
      this, Q(Tr("Select a subtitle file")), Q(folders_->Folder(TDialogKind::Subtitle, xdg::DocumentsDir()).string()),
      QtFilters(subtitleFilter_).join(";;"));
  // The modal file dialog runs the event loop, so the selected index is checked again against the
  // current title count.
  if (file.isEmpty() || s >= static_cast<int>(session_.Project().Count())) return;
  folders_->Remember(TDialogKind::Subtitle, file.toStdString());
  if (session_.AttachSubtitle(session_.Project()[static_cast<size_t>(s)], file.toStdString())) MarkModified();
  ProjectChanged();
}

void TFrm_AuteurMain::BuildDvd() {
  if (Adding()) return;
  // Building and cancelling share this command: a running build is cancelled through
  // BuildOrCancel.
  if (player_) player_->Stop();  // a build needs the machine more than a listener does
  if (!workflow_.Busy() && session_.Project().Empty()) {
    if (workflow_.Unattended) {
      autoBuild_ = true;
      AddVideoFile();  // ends the unattended run: nobody is there to pick files
      return;
    }
    // No file dialog out of nowhere: the list says what to do, and its button does it.
    emptyHint_->Emphasize();
    StatusText(Tr("Add video files or drop them here"));
    return;
  }
  const bool wasBusy = workflow_.Busy();
  // A saved project's DVD folder is named after its file unless the user named it.
  TVideo_segments_collection& project = session_.Project();
  const std::string own = project.DvdFolderName();
  // The project file's name is set only for the call to BuildOrCancel and then restored. For
  // example, "holiday.vidproj" without a folder name of its own builds into "holiday", while the
  // project keeps an empty name.
  if (!wasBusy && own.empty() && !projectFile_.empty()) project.SetDvdFolderName(projectFile_.stem().string());
  const bool acted = workflow_.BuildOrCancel();
  project.SetDvdFolderName(own);
  // A build that was running and has now been cancelled resets pause, shutdown and close on
  // terminate.
  if (wasBusy && acted) {
    // A cancelled build takes the user's finishing choices with it.
    pause_->setChecked(false);
    shutdownWhenFinished_->setChecked(false);
    closeOnTerminate_->setChecked(false);
  } else if (!wasBusy && !acted && workflow_.Unattended) {
    exitCode_ = 1;
    workflow_.NothingToBuild();
  }
  UpdateCommands();
}

// ---------------------------------------------------------------- display

void TFrm_AuteurMain::ProjectChanged() {
  treeModel_->Refresh();
  // Segments open one level; the menu node stays closed so the segments show first.
  tree_->expandToDepth(0);
  // Only a menu node in the first row is collapsed.
  if (const auto* first = treeModel_->NodeAt(treeModel_->index(0, 0)); first && first->kind == TSegmentTreeModel::Kind::Menu)
    tree_->collapse(treeModel_->index(0, 0));
  const TVideo_segments_collection& project = session_.Project();
  int64_t totalUs = 0;
  // The status text totals the durations of all titles.
  for (const TVideoSegmentstorage& s : project) totalUs += SegmentDurationUs(s);
  const std::string duration = PlayingTimeText(totalUs).toStdString();
  emptyHint_->setVisible(project.Empty());
  if (project.Empty()) {
    infoLabel_->clear();
    infoLabel_->setToolTip({});
  } else {
    infoLabel_->setText(Q(Tr("%d title(s), %s", static_cast<int>(project.Count()), duration)));
    infoLabel_->setToolTip(Q(Tr("Number of video segments: %d", static_cast<int>(project.Count()))) + "\n" +
                           Q(Tr("Duration: %s", duration)));
  }
  // Every change restarts the estimate timer, so the disc fill follows the project.
  estimateTimer_.start();
  UpdateCommands();
  // Titles came, went or were renamed: a menu on show is redrawn; a title's subtitles
  // may have come or gone.
  if (previewPanel_->Mode() == TPreviewMode::MenuPage) PreviewMenu();
  else if (previewPanel_->Mode() == TPreviewMode::InputFile && !Adding()) {
    int shown = -1;
    // The preview's file is matched to the title whose first file it is; when none matches, -1
    // clears the overlay.
    for (size_t s = 0; s < project.Count() && shown < 0; ++s)
      if (!project[s].FileSet.Empty() && project[s].FileSet[0].Cluster.Count() > 0 &&
          project[s].FileSet[0].Cluster.Item(0).FileName == previewFile_)
        shown = static_cast<int>(s);
    UpdatePreviewOverlay(shown);
  }
}

void TFrm_AuteurMain::UpdateCommands() {
  const TWorkState state = workflow_.State();
  // Idle means no workflow state and no file addition; most commands need it.
  const bool idle = state == TWorkState::Idle && !Adding();
  const bool converting = state == TWorkState::Converting;
  const auto* node = treeModel_->NodeAt(tree_->currentIndex());
  const bool hasSegment = node && node->segment >= 0;
  for (QAction* a : {newProject_, loadProject_, addVideo_}) a->setEnabled(idle);
  burnExisting_->setEnabled(idle && !(burn_ && burn_->Burning()) && !isoThread_.joinable());
  saveIso_->setEnabled(idle && !isoThread_.joinable());
  saveProject_->setEnabled(idle && !session_.Project().Empty());
  removeVideo_->setEnabled(idle && node && (node->kind == TSegmentTreeModel::Kind::Segment ||
                                            node->kind == TSegmentTreeModel::Kind::Menu));
  moveUp_->setEnabled(idle && hasSegment && node->segment > 0);
  moveDown_->setEnabled(idle && hasSegment && node->segment + 1 < static_cast<int>(session_.Project().Count()));
  addChapter_->setEnabled(idle && hasSegment);
  addChapterHere_->setEnabled(idle && hasSegment);
  properties_->setEnabled(idle && hasSegment);
  removeChapter_->setEnabled(idle && node && node->kind == TSegmentTreeModel::Kind::Chapter);
  addSubtitle_->setEnabled(idle && hasSegment);
  const bool playing = player_ && player_->Playing();
  playAudio_->setText(Q(Tr(playing ? "Stop Audio" : "Play Audio")));
  // Stop is always available while audio plays; Play needs an idle window and an audio node.
  playAudio_->setEnabled(playing || (idle && node && node->kind == TSegmentTreeModel::Kind::Audio));
  buildDvd_->setText(Q(Tr(state == TWorkState::Idle ? "Convert" : "Cancel")));
  buildDvd_->setIcon(style()->standardIcon(state == TWorkState::Idle ? QStyle::SP_MediaPlay : QStyle::SP_MediaStop));
  // The build button stays enabled while busy, because it is then Cancel.
  buildDvd_->setEnabled(!Adding());
  pause_->setEnabled(converting);
  undo_->setEnabled(idle && history_->CanUndo());
  redo_->setEnabled(idle && history_->CanRedo());
  // Drag and drop is turned off while not idle, so titles cannot be moved or files dropped
  // mid-work.
  tree_->setDragDropMode(idle ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
}

void TFrm_AuteurMain::ShowMessage(int icon, const QString& text, const QString& detail) {
  // The box opens without blocking and deletes itself when closed.
  if (workflow_.Unattended) return;  // nobody is there to read it, and nothing may wait
  // Not modal to the event loop: the window keeps running while the box is up.
  auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), kProductName, text, QMessageBox::Ok, this);
  box->setInformativeText(detail);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

bool TFrm_AuteurMain::AskYesNo(const std::string& question) {
  // Unattended runs answer yes to every question.
  if (workflow_.Unattended) return true;
  return QMessageBox::question(this, kProductName, Q(question), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TFrm_AuteurMain::ShowInfo(const std::string& text) { ShowMessage(QMessageBox::Information, Q(text)); }
void TFrm_AuteurMain::ShowWarning(const std::string& text) { ShowMessage(QMessageBox::Warning, Q(text)); }

void TFrm_AuteurMain::StateChanged(TWorkState state) {
  const bool busy = state != TWorkState::Idle;
  if (busy) {
    // Each busy state restarts the bar at 0 on the build range and names the activity.
    progress_->setRange(0, 65535);
    progress_->setValue(0);
    statusLabel_->setText(Q(Tr(ActivityWord(state))));
    if (tray_) tray_->setToolTip(Q(Tr("Building DVD...")));
  } else {
    UpdateTitle();
    statusLabel_->clear();
    const QSignalBlocker blocker(pause_);  // the controller has resumed already
    pause_->setChecked(false);
    qApp->setApplicationDisplayName({});
    // In an unattended run, a session that did not succeed makes the program exit with code 1.
    if (workflow_.Unattended && !session_.Succeeded()) exitCode_ = 1;
    // A follow-up may start at once; forwarded command lines wait for real idleness.
    QTimer::singleShot(0, this, &TFrm_AuteurMain::ActOnForwarded);
  }
  progress_->setVisible(busy);
  UpdateCommands();
}

void TFrm_AuteurMain::ProgressChanged(int position, double percent, const std::string& remaining) {
  // BarValue maps the controller's position onto the bar, and the title shows the percentage, for
  // example "Vidoria - 42.5%".
  progress_->setValue(TWorkflow::BarValue(position));
  setWindowTitle(Q(Tr("%s - %2.1f%%", std::string(kProductName), percent)));
  const std::string word = Tr(ActivityWord(workflow_.State()));
  statusLabel_->setText(Q(remaining.empty() ? word : Tr("%s, %s remaining", word, remaining)));
  if (tray_)
    tray_->setToolTip(Q(Tr("%s - Building DVD, %2.1f%% completed", session_.Project().Project_Name(), percent)));
}

void TFrm_AuteurMain::StatusText(const std::string& text) { statusLabel_->setText(Q(text)); }

// The estimate comes from the session, by the routine the build sets its size budget
// with; while files are added or a build runs it waits.
void TFrm_AuteurMain::UpdateEstimate() {
  estimateTimer_.stop();
  // While adding, the estimate tries again after another interval. While a build runs it waits
  // until a later change restarts the timer.
  if (Adding() || workflow_.Busy()) {
    if (!workflow_.Busy()) estimateTimer_.start();
    return;
  }
  // One estimate runs at a time; a request arriving meanwhile sets a flag to run again once the
  // result has arrived.
  if (estimating_) {
    estimateAgain_ = true;
    return;
  }
  if (session_.Project().Empty()) {
    // An empty project is estimated directly on the window's thread.
    discFill_->Show(session_.EstimateDisc());  // nothing to open: no thread needed
    return;
  }
  if (estimateThread_.joinable()) estimateThread_.join();  // it has posted its result already
  estimating_ = true;
  estimateAgain_ = false;
  // The estimator job is taken from the session here on the window's thread. Only the job runs on
  // the thread, and its result is queued back to the window.
  estimateThread_ = std::thread([this, job = session_.DiscEstimator()] {
    const TDiscEstimate estimate = job();
    QMetaObject::invokeMethod(
        this,
        [this, estimate] {
          estimating_ = false;
          discFill_->Show(estimate);
          if (estimateAgain_) UpdateEstimate();
        },
        Qt::QueuedConnection);
  });
}

TFrm_DvdReady* TFrm_AuteurMain::DvdReady() const { return dvdReady_.data(); }

void TFrm_AuteurMain::BuildReady(const fs::path& dvdFolder) {
  // The folder's size is measured even in an unattended run, which shows no dialog.
  const int64_t bytes = TSession::FolderBytes(dvdFolder);
  if (workflow_.Unattended) return;
  // A "DVD ready" dialog left open from an earlier build is replaced.
  delete dvdReady_.data();
  dvdReady_ = new TFrm_DvdReady(dvdFolder, bytes, this);
  dvdReady_->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog's requests go through the same checks as the menu commands.
  connect(dvdReady_, &TFrm_DvdReady::SaveIsoRequested, this, [this](const QString& f) { SaveIsoImage(f); });
  connect(dvdReady_, &TFrm_DvdReady::BurnRequested, this, &TFrm_AuteurMain::BurnFolder);
  dvdReady_->open();
}

void TFrm_AuteurMain::ChooseDvdFolderName() {
  if (workflow_.Busy()) return;
  TVideo_segments_collection& project = session_.Project();
  const std::string own = project.DvdFolderName();
  // The automatic name is what the session would choose for the project file's name. The project's
  // own name is set only for the call and then restored.
  project.SetDvdFolderName(projectFile_.empty() ? std::string() : projectFile_.stem().string());
  const QString automatic = Q(session_.DvdFolderName());
  project.SetDvdFolderName(own);
  TFrm_DvdFolderName dialog(Q(own), automatic, Q(settings_.Gen_Workingfolder()), this);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string chosen = dialog.Name().toStdString();
  // Accepting the same name leaves the project unmodified.
  if (chosen == own) return;
  project.SetDvdFolderName(chosen);
  MarkModified();
}

}  // namespace vidoria
