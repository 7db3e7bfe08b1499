#pragma once
// One HTTP GET into memory over libcurl, for the update check: HTTP/1.0, no cookies,
// time-outs, a capped body, and a stop flag that ends the transfer within a few tens of
// milliseconds whatever the server does (including nothing at all).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace vidoria {

struct THttpRequest {
  std::string Url;
  std::chrono::milliseconds ConnectTimeout{10000};
  std::chrono::milliseconds TotalTimeout{30000};
  size_t MaxBodyBytes = 64 * 1024;
  int MaxRedirects = 5;
};

struct THttpAnswer {
  bool Transferred = false;  // an HTTP answer arrived (whatever its status)
  long Status = 0;
  std::string StatusText;    // "Not Found"
  std::string Body;
  std::string Error;         // why nothing arrived: time-out, refused, too big, stopped
};

THttpAnswer HttpGet(const THttpRequest& request, const std::atomic<bool>& stop);

}  // namespace vidoria
