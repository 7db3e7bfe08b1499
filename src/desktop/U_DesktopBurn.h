#pragma once
// Burning in the desktop program: the drive engine is started the first time a burn is
// wanted (finding drives takes a while, and most builds never burn), the media check is
// shown as a dialog, and the burn reports to the window. A machine with no writer keeps
// the DVD folder and says so instead of waiting for a disc.

#include "burn/U_BurnSequence.h"
#include "workflow/U_Workflow.h"
#include "platform/Dispatcher.h"
#include "project/U_AuteurSettings.h"

#include <functional>
#include <memory>

class QString;
class QWidget;

namespace vidoria {

class TDesktopBurn : public IFollowUpStep, public IBurnView {
 public:
  TDesktopBurn(TMainThreadDispatcher& dispatcher, const TAuteurSettings& settings, const TLoggingObject& log,
               TKeyValueStore* status, QWidget* window);
  ~TDesktopBurn() override;

  // The volume name comes from the menu title (or the folder's name).
  std::function<std::string()> MenuTitle;
  // Unattended runs do not wait at the media check for a disc that never comes.
  std::function<bool()> Unattended;
  std::function<void(const std::string&)> OnStatus;
  std::function<void(int value, const std::string& caption)> OnProgress;
  // Makes the drive engine the first time a burn is wanted: libburn's unless set (tests
  // put a simulated drive here).
  std::function<std::unique_ptr<TBurningEngine>()> MakeEngine;
  // "Save as ISO image" in the dialog that says there is no writer: the window writes
  // the folder's image.
  std::function<void(const std::filesystem::path& dvdFolder)> SaveAsIso;
  // Says why a burn did not start (a folder that is not a DVD); a message box unless set.
  std::function<void(const QString& text)> ShowRefusal;

  // The build's follow-up: burns the folder the build has just made and, after a good
  // burn, deletes it when the settings ask.
  bool Start(const std::filesystem::path& dvdFolder, std::function<void(bool ok)> done) override;
  // "Burn existing DVD": burns a folder the user picked. It is the user's and stays,
  // whatever the settings say about deleting the build's folder. A folder without
  // VIDEO_TS/VIDEO_TS.IFO is refused at once, before any drive is looked for.
  bool BurnExisting(const std::filesystem::path& folder, std::function<void(bool ok)> done);
  void Cancel() override;
  bool Burning() const { return sequence_ && sequence_->Burning(); }
  // The writers the engine finds (it is made for this if need be).
  std::vector<TWriterEntry> Writers();

  // IBurnView
  bool RunMediaCheck(TMediaCheck& check) override;
  void StatusText(const std::string& text) override;
  void Progress(int value, const std::string& caption) override;

 private:
  TMainThreadDispatcher& dispatcher_;
  const TAuteurSettings& settings_;
  const TLoggingObject& log_;
  TKeyValueStore* status_;
  QWidget* window_;
  std::unique_ptr<TBurningEngine> engine_;
  std::unique_ptr<TBurnSequence> sequence_;

  void MakeEngineOnce();
  // The engine and the sequence, made on first use; false when there is no writer.
  bool Ready(const std::filesystem::path& dvdFolder);
  TBurnOptions Options() const;
};

}  // namespace vidoria
