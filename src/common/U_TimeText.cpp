#include "common/U_TimeText.h"

#include "platform/MessageFormat.h"

namespace vidoria {

std::string FormatHms(int64_t us) {
  if (us < 0) us = 0;  // an unknown time is the most negative one
  int64_t ms = us / 1000;
  return SafeFormat("%.2d:%.2d:%.2d.%.3d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

}  // namespace vidoria
