#include "app/C_NetUpdater.h"

#include "app/C_TextStorage.h"
#include "app/U_Versions.h"
#include "platform/KeyValueStore.h"
#include "platform/MessageFormat.h"

#include <cmath>
#include <cstring>
#include <future>
#include <sys/resource.h>

namespace vidoria {
namespace {

constexpr const char* kLastCheck = "NetUpdate_LastCheck";
constexpr const char* kLastVersion = "NetUpdate_LastVersion";
// Stored as the days since 30 December 1899, as a double, like the other programs of
// the maker read it.
constexpr double kUnixEpochInDays = 25569.0;

std::vector<uint8_t> DaysValue(TNetUpdater::Clock::time_point t) {
  const double days = kUnixEpochInDays + std::chrono::duration<double>(t.time_since_epoch()).count() / 86400.0;
  std::vector<uint8_t> out(sizeof days);
  std::memcpy(out.data(), &days, sizeof days);
  return out;
}

std::optional<double> DaysOf(const std::vector<uint8_t>& v) {
  double days = 0;
  if (v.size() != sizeof days) return std::nullopt;
  std::memcpy(&days, v.data(), sizeof days);
  if (!std::isfinite(days)) return std::nullopt;
  return days;
}

}  // namespace

// What the request thread and the posted closures share; `alive` turns false when the
// updater goes, so a closure that runs later does nothing.
struct TNetUpdater::Shared {
  std::atomic<bool> stop{false};
  bool alive = true;  // main thread only
  TNetUpdater* owner = nullptr;
};

TNetUpdater::TNetUpdater(TMainThreadDispatcher& dispatcher, TKeyValueStore& store) : dispatcher_(dispatcher), store_(store) {}

TNetUpdater::~TNetUpdater() {
  if (shared_) {
    shared_->alive = false;
    shared_->stop = true;
  }
  if (thread_.joinable()) thread_.join();
}

bool TNetUpdater::Running() const { return shared_ != nullptr; }

bool TNetUpdater::CheckDue() const {
  const auto last = store_.ReadBinary(SaveKey, kLastCheck);
  const auto days = last ? DaysOf(*last) : std::nullopt;
  if (!days) return CheckOnFirstLaunch;
  const double now = DaysOf(DaysValue(Now())).value_or(0);
  const double elapsed = std::floor(now - *days);
  // A last check in the future (the clock was wrong then) would silence the check for
  // good: check again.
  if (elapsed < 0 || elapsed >= DaysBetweenCheck) return true;
  return CheckIfVersionChange && store_.ReadString(SaveKey, kLastVersion).value_or("") != CurrentVersion;
}

void TNetUpdater::CheckForUpdate(bool forced) {
  if (Running() || WebBaseForUpdateFiles.empty() || ControlFile.empty() || SaveKey.empty()) return;
  if (!forced && !CheckDue()) return;
  if (thread_.joinable()) thread_.join();  // the last one has ended (it cleared shared_)
  shared_ = std::make_shared<Shared>();
  shared_->owner = this;
  thread_ = std::thread(&TNetUpdater::Run, this, shared_, UpdateAddress(WebBaseForUpdateFiles, ControlFile));
}

void TNetUpdater::Run(std::shared_ptr<Shared> shared, std::string url) {
  setpriority(PRIO_PROCESS, 0, 19);  // this thread only (Linux): the check never competes with a build
  auto onMain = [&](std::function<void(TNetUpdater&)> f) {
    dispatcher_.Post([shared, f = std::move(f)] {
      if (shared->alive) f(*shared->owner);
    });
  };
  auto finish = [&](std::function<void(TNetUpdater&)> f) {
    onMain([shared, f = std::move(f)](TNetUpdater& u) {
      u.shared_.reset();
      if (f) f(u);
    });
  };

  auto fail = [&](std::string reason, int code) {
    finish([reason = std::move(reason), code](TNetUpdater& u) {
      if (u.OnUpdateCheckFailure) u.OnUpdateCheckFailure(reason, code);
    });
  };
  // The answer decides whether the user is sent to a download page: it must come from
  // the real site, so a plain http address is refused before anyone is asked.
  if (!IsHttpsAddress(url))
    return fail(FormatMessage(TTextStorage::Lookup("The update address \"%s\" is refused: only https:// addresses are used"),
                              "The update address \"%s\" is refused: only https:// addresses are used", url),
                0);

  // Ask the main thread first; wait for its answer, but not past a stop.
  auto asked = std::make_shared<std::promise<bool>>();
  auto answer = asked->get_future();
  onMain([asked](TNetUpdater& u) { asked->set_value(!u.OnUpdateCheckRequest || u.OnUpdateCheckRequest()); });
  while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    if (shared->stop) return;
  if (!answer.get()) return finish(nullptr);

  THttpRequest request = RequestTemplate;
  request.Url = url;
  const THttpAnswer got = HttpGet(request, shared->stop);
  if (shared->stop) return;
  if (!got.Transferred) return fail(got.Error, 0);
  if (got.Status != 200) return fail(got.StatusText.empty() ? "HTTP " + std::to_string(got.Status) : got.StatusText,
                                     static_cast<int>(got.Status));
  const auto latest = LatestVersionOf(got.Body);
  // A page that names no version (a hotel's log-in page, an error page served with 200)
  // is a failure: nothing is recorded, so the next start asks again.
  if (!latest) return fail(TTextStorage::Lookup("Tx error: Irrelevant update data"), kIrrelevantDataCode);
  finish([latest = *latest](TNetUpdater& u) {
    u.store_.WriteBinary(u.SaveKey, kLastCheck, DaysValue(u.Now()));
    u.store_.WriteString(u.SaveKey, kLastVersion, u.CurrentVersion);
    u.store_.Save();
    u.latest_ = latest;
    u.available_ = CompareVersions(latest, u.CurrentVersion) > 0;
    if (u.OnUpdateCheckReport) u.OnUpdateCheckReport(u.available_);
  });
}

TUpdatePromptOutcome UpdatePromptOutcome(bool answeredYes, bool doNotAskAgain, bool bypassBefore) {
  if (!doNotAskAgain) return {answeredYes, true, bypassBefore};
  if (answeredYes) return {true, true, true};
  return {false, false, false};
}

}  // namespace vidoria
