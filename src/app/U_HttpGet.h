#pragma once
// One HTTPS GET into memory over libcurl, for the update check: HTTP/1.0, no cookies,
// time-outs, a capped body, and a stop flag that ends the transfer within a few tens of
// milliseconds whatever the server does (including nothing at all). Only https is
// spoken, redirections included, and the server's certificate must be valid for its
// name: what comes back decides whether the user is sent to a download page.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vidoria {

struct THttpRequest {
  std::string Url;
  // Certificates (PEM) to trust instead of the system's, for a server with a private
  // authority; empty: the system's. Verification itself is never switched off.
  std::filesystem::path CaFile;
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

// Whether `url` starts with "https://" (in any case) and names something after it.
bool IsHttpsAddress(std::string_view url);

THttpAnswer HttpGet(const THttpRequest& request, const std::atomic<bool>& stop);

}  // namespace vidoria
