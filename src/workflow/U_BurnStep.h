#pragma once
// The burn as the step after a build: the workflow hands it the folder the build has
// just made. The burn itself knows nothing of builds.

#include "burn/U_BurnSequence.h"
#include "workflow/U_Workflow.h"

#include <memory>

namespace vidoria {

class TBurnStep : public IFollowUpStep {
 public:
  explicit TBurnStep(std::unique_ptr<TBurnSequence> sequence) : sequence_(std::move(sequence)) {}
  bool Start(const std::filesystem::path& dvdFolder, std::function<void(bool ok)> done) override {
    return sequence_->Start(dvdFolder, std::move(done));
  }
  void Cancel() override { sequence_->Cancel(); }
  TBurnSequence& Sequence() { return *sequence_; }

 private:
  std::unique_ptr<TBurnSequence> sequence_;
};

}  // namespace vidoria
