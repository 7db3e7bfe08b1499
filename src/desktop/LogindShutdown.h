#pragma once
// "Shutdown when finished": asks logind to power the machine off.

#include "workflow/U_Workflow.h"

namespace vidoria {

class TLogindShutdown : public IShutdown {
 public:
  bool PowerOff(std::string& error) override;
};

}  // namespace vidoria
