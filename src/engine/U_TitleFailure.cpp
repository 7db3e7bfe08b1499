/*
 * Turns a refused library call into a logged error and the title's failure code. Only the first
 * code is kept, and every failure path returns false.
 */
#include "engine/U_TitleFailure.h"

#include "input/U_AvUtils.h"

namespace vidoria {

bool TTitleFailure::Check(int result, const char* call, int stream, int code) {
  if (result >= 0) return true;
  const std::string reason = AvErrorText(result);
  if (stream == kNoStream)
    log_.LogFmt(EVT_ERROR, "Title conversion: %s failed: %s", std::string(call), reason);
  else
    log_.LogFmt(EVT_ERROR, "Stream #%d: %s failed: %s", stream, std::string(call), reason);
  return Fail(code);
}

bool TTitleFailure::Made(const void* object, const char* call, int stream, int code) {
  return object ? true : Check(AVERROR(ENOMEM), call, stream, code);
}

bool TTitleFailure::Fail(int code) {
  // Later failures are consequences of the first, so they leave its code in place but still return
  // false.
  if (code_ == kOk) code_ = code;
  return false;
}

}  // namespace vidoria
