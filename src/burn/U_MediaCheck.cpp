/*
 * Runs the check before a burn as state that a window reads. Open borrows the engine's event
 * handler and switches polling on. The engine's media events then reach MediaEvent, which accepts
 * or refuses the disc and fills in the title, status, speeds and refusal text. While a disc is
 * accepted, each Tick counts down, and the last one calls Close(true). Every change to the shown
 * state ends in Changed, which calls OnChanged. Close gives the saved handler back to the engine
 * and reports the outcome once through OnClosed.
 */
#include "burn/U_MediaCheck.h"

#include "app/C_TextStorage.h"
#include "app/U_SizeText.h"
#include "platform/MessageFormat.h"

#include <cmath>
#include <cstdlib>

namespace vidoria {

namespace {
// T looks a text up in the text storage. Fmt looks the format up the same way and passes
// FormatMessage both the looked-up format and the original one.
std::string T(std::string_view text) { return TTextStorage::Lookup(text); }
template <typename... Args>
std::string Fmt(std::string_view format, const Args&... args) {
  return FormatMessage(TTextStorage::Lookup(format), format, args...);
}
}  // namespace

TMediaCheck::TMediaCheck(TBurningEngine& engine) : engine_(engine) {}

// A check destroyed while still open hands the engine its earlier handler back, because the
// installed lambda captures this.
TMediaCheck::~TMediaCheck() {
  if (IsOpen) engine_.SetOnEvent(std::move(saved_));
}

int32_t TMediaCheck::PreferredSpeed(const std::string& text) {
  std::string number;
  for (char c : text) {
    if (c >= '0' && c <= '9') number += c;
    else if (c == ',' || c == '.') number += '.';
  }
  if (number.empty()) return -1;
  char* end = nullptr;
  const double factor = std::strtod(number.c_str(), &end);
  // Text made only of separators, such as ".", parses to nothing and gives 0. MediaEvent treats
  // this like no preference and picks the first speed.
  if (end == number.c_str()) return 0;
  return static_cast<int32_t>(std::lround(factor * kDvdSpeed1x));
}

void TMediaCheck::WaitingTitle() {
  Title = T("Please insert a writable media in the selected device.") + "\r\n" +
          T("The burning process will start automatically.");
}

void TMediaCheck::Open(const std::string& writerDevice, int64_t requiredSectors, const std::string& preferredSpeed) {
  required_ = requiredSectors;
  // The caller's handler is kept so that Close or the destructor can restore it.
  saved_ = engine_.GetOnEvent();
  engine_.SetOnEvent([this](TBurningEngine&, int32_t event, int64_t) { MediaEvent(event); });
  IsOpen = true;
  engine_.SetEnablePolling(true);
  Writers = engine_.ListWriters();
  preferred_ = PreferredSpeed(preferredSpeed);
  // Looks for the writer whose device equals writerDevice. If none matches, the first writer is
  // selected.
  int match = -1;
  for (size_t i = 0; i < Writers.size() && match < 0; ++i)
    if (Writers[i].device == writerDevice) match = static_cast<int>(i);
  // With no writers nothing is selected, and SelectedWriter stays -1.
  if (!Writers.empty()) SelectWriter(match < 0 ? 0 : match);
  WaitingTitle();
  // required_ counts 2048-byte sectors, so 2295104 sectors show as the size of 4700372992 bytes.
  // This line runs after SelectWriter has cleared Status, so the minimum size stays shown until a
  // media event replaces it.
  Status = required_ > 0 ? Fmt("Min. Media size %s", SizeText(required_ * 2048)) : std::string();
  TimerRunning = false;
  Changed();
}

// Resets everything that belonged to the previous writer's disc, Refusal and the countdown
// included, so a disc accepted in one writer can't be burnt after switching to another. The state
// is filled in again by the media events that polling posts for the new writer.
void TMediaCheck::SelectWriter(int index) {
  SelectedWriter = index;
  engine_.SetWriter(index);
  TimerRunning = false;
  Countdown = kCountdown;
  Accepted = false;
  WaitingTitle();
  Status.clear();
  BurnEnabled = false;
  SpeedsVisible = false;
  Speeds.clear();
  SelectedSpeed = -1;
  Refusal.clear();
  Changed();
}

// An index out of range leaves the choice as it was, but observers are still told.
void TMediaCheck::SelectSpeed(int index) {
  if (index >= 0 && static_cast<size_t>(index) < Speeds.size()) SelectedSpeed = index;
  Changed();
}

// Ends the acceptance and stops the countdown. The caller sets the title, status or Refusal text
// and then calls Changed itself.
void TMediaCheck::Refuse() {
  Accepted = false;
  TimerRunning = false;
  Countdown = kCountdown;
  BurnEnabled = false;
  SpeedsVisible = false;
}

// Only media changes and removals count; any other event returns before Changed. A writable disc
// is still refused when its free sectors fall short of required_. For example, 2295104 free
// sectors against 3000000 required lists the dual-layer media and ejects the disc.
void TMediaCheck::MediaEvent(int32_t event) {
  if (event == BE_MEDIA_CHANGED && engine_.MediaWritable) {
    if (required_ > 0 && engine_.EmptyMediaSize() < required_) {
      Refuse();
      Title = T("Incorrect media. Use one of these :") + "\r\n" + engine_.GetSuitableMediaList(required_);
      constexpr std::string_view kTooSmall = "The disc in the writer has %s free, the DVD needs %s";
      Refusal = FormatMessage(T("The disc in the writer has %s free, the DVD needs %s"), kTooSmall,
                              SizeText(int64_t{engine_.EmptyMediaSize()} * 2048), SizeText(required_ * 2048));
      // The removal that follows the eject keeps Refusal, so the reason outlives the disc.
      engine_.OpenTray();
    } else {
      Accepted = true;
      Refusal.clear();
      BurnEnabled = true;
      SpeedsVisible = true;
      Speeds = engine_.ListWriteSpeeds();
      SelectedSpeed = -1;
      // For a list ordered fastest first: with no preference the first (fastest) speed is chosen.
      // Otherwise the choice is the first speed not above preferred_, or the last one when every
      // speed is faster. For example, speeds of 16x, 8x, 4x and 2.4x with a preference of 6x pick
      // 4x.
      if (!Speeds.empty()) {
        SelectedSpeed = static_cast<int>(Speeds.size()) - 1;
        if (preferred_ <= 0) SelectedSpeed = 0;
        else
          for (size_t i = 0; i < Speeds.size(); ++i)
            if (Speeds[i].value <= preferred_) {
              SelectedSpeed = static_cast<int>(i);
              break;
            }
      }
      Countdown = kCountdown;
      TimerRunning = true;
      mediaName_ = MediaTypeName(engine_.GetMediaType());
      Title = Fmt("%s media inserted", mediaName_);
      Status = Fmt("%s - %s bytes free", mediaName_, SizeText(int64_t{engine_.EmptyMediaSize()} * 2048));
    }
  } else if (event == BE_MEDIA_CHANGED) {
    // A disc that is not writable is refused but not ejected. The engine's status tells a disc
    // that is not a DVD (MS_UNSUITABLE) apart from one that is full or closed.
    Refuse();
    Refusal = engine_.GetMediaStatus() == MS_UNSUITABLE ? T("The disc in the writer is not a writable DVD")
                                                        : T("The disc in the writer is full or closed and can't be written");
  } else if (event == BE_MEDIA_REMOVED) {
    Refuse();
    Status = T("No media in device");
    // The speeds belonged to the disc that was taken out, so they go with it.
    Speeds.clear();
    SelectedSpeed = -1;
  } else {
    return;
  }
  Changed();
}

// While the accepted disc stays writable, each tick takes one second off. Starting from 15, the
// first tick shows 14, and the fifteenth tick reaches 0 and closes the check as if Burn had been
// pressed. If the disc stops being writable, the timer keeps running but the count is reset and
// the waiting title comes back.
void TMediaCheck::Tick() {
  if (!TimerRunning) return;
  if (Accepted && engine_.MediaWritable) {
    --Countdown;
    if (Countdown > 0) {
      Title = Fmt("%s media inserted, burning will start in %d seconds", mediaName_, Countdown);
    } else {
      TimerRunning = false;
      // Observers see the stopped timer before Close runs OnClosed.
      Changed();
      return Close(true);
    }
  } else {
    Countdown = kCountdown;
    WaitingTitle();
  }
  Changed();
}

// Typing restarts the countdown, so the write doesn't begin while the user is still typing.
// Without a running countdown it does nothing.
void TMediaCheck::VolumeNameEdited() {
  if (!TimerRunning) return;
  Countdown = kCountdown;
  Title = Fmt("Burning will start in %d seconds", kCountdown);
  Changed();
}

// A Burn counts only for an accepted disc, so an ok from the caller is dropped while Accepted is
// false. IsOpen is cleared before OnClosed runs, so a later Close or the destructor does nothing.
void TMediaCheck::Close(bool ok) {
  if (!IsOpen) return;
  ok = ok && Accepted;
  TimerRunning = false;
  IsOpen = false;
  // The speed is handed to the engine only on a successful close with a speed picked.
  if (ok && SelectedSpeed >= 0) engine_.SetWriteSpeed(Speeds, static_cast<size_t>(SelectedSpeed));
  engine_.SetOnEvent(std::move(saved_));
  if (OnClosed) OnClosed(ok);
}

}  // namespace vidoria
