#pragma once
// The copy of the original files as a step of the follow-up chain: every member file of
// every cluster of every segment, in project order, into the DVD folder's "ORIGINAL".

#include "app/U_BrowseTree.h"
#include "engine/U_Session.h"
#include "workflow/U_Workflow.h"

namespace vidoria {

class TOriginalsStep : public IFollowUpStep {
 public:
  TOriginalsStep(TSession& session, TMainThreadDispatcher& dispatcher, const TLoggingObject& log);

  // The files a copy of this project takes, in order (a file used twice is listed twice).
  static std::vector<std::filesystem::path> Sources(const TVideo_segments_collection& project);

  // `dvdFolder` is the folder that holds VIDEO_TS.
  bool Start(const std::filesystem::path& dvdFolder, std::function<void(bool ok)> done) override;
  void Cancel() override { tree_.Cancel(); }
  void SetProgressSink(std::function<void(int value, const std::filesystem::path& item)> sink) override {
    tree_.OnCopyProgress = std::move(sink);
  }
  TBrowseTree& Tree() { return tree_; }

 private:
  TSession& session_;
  TBrowseTree tree_;
};

}  // namespace vidoria
