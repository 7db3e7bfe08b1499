/*
 * Copies every source file of the session's project into an ORIGINAL folder under the DVD folder.
 * Start refuses while a copy is running, refills the copy tree from the project's segments and
 * starts the copy, handing it `done`.
 */
#include "engine/U_OriginalsStep.h"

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
  return tree_.StartCopy(dvdFolder / "ORIGINAL", std::move(done));
}

}  // namespace vidoria
