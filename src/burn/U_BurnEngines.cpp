#include "burn/U_BurnEngines.h"

#include "burn/U_LibburnEngine.h"

namespace vidoria {

std::unique_ptr<TBurningEngine> MakeBurningEngine(TMainThreadDispatcher& dispatcher, const std::string& writer) {
  // libburn drives real writers and "stdio:" files alike.
  return std::make_unique<TLibburnEngine>(dispatcher,
                                          writer.empty() ? std::vector<std::string>{} : std::vector<std::string>{writer});
}

}  // namespace vidoria
