#include "workflow/U_OriginalsStep.h"

namespace vidoria {
namespace fs = std::filesystem;

TOriginalsStep::TOriginalsStep(TSession& session, TMainThreadDispatcher& dispatcher, const TLoggingObject& log)
    : session_(session), tree_(dispatcher) {
  tree_.LogCallback = log.LogCallback;
}

std::vector<fs::path> TOriginalsStep::Sources(const TVideo_segments_collection& project) {
  std::vector<fs::path> files;
  for (const TVideoSegmentstorage& segment : project)
    for (const TAvFileCluster& cluster : segment.FileSet)
      for (size_t i = 0; i < cluster.Cluster.Count(); ++i) files.push_back(cluster.Cluster.Item(i).FileName);
  return files;
}

bool TOriginalsStep::Start(const fs::path& dvdFolder, std::function<void(bool ok)> done) {
  if (tree_.Busy()) return false;
  tree_.Clear();
  if (!tree_.AddFiles(Sources(session_.Project()))) return false;
  // The copy goes into a folder of its own beside ORIGINAL and takes its name only when
  // every file is there: a failed or cancelled copy never leaves a half ORIGINAL that
  // could be taken for the user's files.
  const fs::path partial = dvdFolder / ".ORIGINAL.partial";
  const fs::path final = dvdFolder / "ORIGINAL";
  std::error_code ec;
  fs::remove_all(partial, ec);
  return tree_.StartCopy(partial, [this, partial, final, done = std::move(done)](bool ok) {
    std::error_code error;
    if (ok) {
      // A folder already named ORIGINAL is moved aside, not erased, until the copy has
      // taken its name: a failed rename puts it back.
      const fs::path aside = partial.parent_path() / ".ORIGINAL.replaced";
      fs::remove_all(aside, error);
      const bool hadFinal = fs::exists(final, error);
      if (hadFinal) fs::rename(final, aside, error);
      if (!error) fs::rename(partial, final, error);
      if (error) {
        tree_.LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't create folder \"%s\": %s", final.string(), error.message());
        std::error_code ignored;
        if (hadFinal && !fs::exists(final, ignored)) fs::rename(aside, final, ignored);
        ok = false;
      } else {
        fs::remove_all(aside, error);
      }
    }
    if (!ok) {
      std::error_code ignored;
      fs::remove_all(partial, ignored);
    }
    if (done) done(ok);
  });
}

}  // namespace vidoria
