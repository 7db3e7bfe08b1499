#pragma once
// The media check before a burn, without a window: the writer and speed choice, the
// wait for a suitable disc and the 15-second countdown that starts the write unless the
// user acts. A dialog (or the command line) shows the state and forwards the user's
// actions and a 1000 ms timer's ticks; OnClosed says how the check ended.
//
// A disc counts only once accepted (writable and large enough); swapping it for one
// that is refused ends the acceptance, so no countdown or "Burn" can start a write on it.

#include "burn/U_EngineBase.h"

#include <functional>
#include <string>
#include <vector>

namespace vidoria {

class TMediaCheck {
 public:
  static constexpr int kCountdown = 15;

  explicit TMediaCheck(TBurningEngine& engine);
  ~TMediaCheck();
  TMediaCheck(const TMediaCheck&) = delete;
  TMediaCheck& operator=(const TMediaCheck&) = delete;

  // The preferred speed in kB/s from a speed text ("8x", "2.4x"); -1 for none ("Max").
  static int32_t PreferredSpeed(const std::string& text);

  // Takes over the engine's events, switches polling on, lists the writers and selects
  // the one with `writerDevice` (else the first).
  void Open(const std::string& writerDevice, int64_t requiredSectors, const std::string& preferredSpeed);
  // The user picks a writer.
  void SelectWriter(int index);
  // The user picks a speed.
  void SelectSpeed(int index);
  // The timer, every 1000 ms while TimerRunning.
  void Tick();
  // The user typed in the volume name.
  void VolumeNameEdited();
  // "&Burn" (ok, only while BurnEnabled) or "&Cancel"; also the countdown's end.
  void Close(bool ok);

  // ---- what the window shows ----
  std::vector<TWriterEntry> Writers;
  int SelectedWriter = -1;
  std::string Title = "-";
  std::string Status;
  bool BurnEnabled = false;
  bool SpeedsVisible = false;
  std::vector<TSpeedEntry> Speeds;
  int SelectedSpeed = -1;
  bool TimerRunning = false;
  int Countdown = kCountdown;
  bool Accepted = false;
  bool IsOpen = false;
  // Why the last disc was refused (full or closed, not a DVD, too small); it stays when
  // the disc is taken out (a disc too small is ejected at once) and goes when a disc is
  // accepted or another writer chosen. A window keeps waiting for another disc; a caller
  // with nobody to swap it stops here.
  std::string Refusal;

  // ---- what the user may change before the write; the burn reads them back ----
  std::string Volume;          // the disc's name
  bool Eject = true;           // eject the disc at the end
  bool DeleteFolder = false;   // delete the DVD folder after a good burn...
  bool DeleteAllowed = false;  // ...offered only for the folder a build has just made

  std::function<void()> OnChanged;          // the state above changed
  std::function<void(bool ok)> OnClosed;    // once, when the check ends

 private:
  void MediaEvent(int32_t event);
  void WaitingTitle();
  void Refuse();
  void Changed() {
    if (OnChanged) OnChanged();
  }

  TBurningEngine& engine_;
  TBurningEngine::TEventHandler saved_;
  int64_t required_ = 0;
  int32_t preferred_ = -1;
  std::string mediaName_;
};

}  // namespace vidoria
