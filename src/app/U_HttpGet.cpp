/*
 * Performs one HTTPS GET with libcurl, driving the easy handle through a multi handle so the stop
 * flag is checked between short waits. A TTransfer on HttpGet's stack is the user pointer of the
 * body, header and progress callbacks. Through it they fill the answer, cap the body and abort on
 * stop. Afterwards the libcurl result and the callbacks' flags become a THttpAnswer.
 */
#include "app/U_HttpGet.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace vidoria {
namespace {

// Shared by the three callbacks of one transfer; it lives only for the duration of HttpGet's call.
struct TTransfer {
  const THttpRequest* request;
  const std::atomic<bool>* stop;
  THttpAnswer* answer;
  bool tooBig = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  // Returning fewer bytes than given makes libcurl stop with a write error, and tooBig lets
  // HttpGet report the size instead. This covers bodies that declared no length, which
  // CURLOPT_MAXFILESIZE_LARGE cannot refuse early.
  if (t->answer->Body.size() + n > t->request->MaxBodyBytes) {
    t->tooBig = true;
    return 0;  // ends the transfer
  }
  t->answer->Body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  std::string_view line(data, size * count);
  // The status line of each answer (also of a redirect's): "HTTP/1.1 404 Not Found".
  if (line.rfind("HTTP/", 0) == 0) {
    const size_t code = line.find(' ');
    // The reason starts after the second space, so "HTTP/1.1 404 Not Found" gives "Not Found" and
    // "HTTP/2 200" gives an empty one. Each status line overwrites the previous one, so after
    // redirects the final answer's text remains.
    const size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    std::string reason = text == std::string_view::npos ? std::string() : std::string(line.substr(text + 1));
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
    t->answer->StatusText = reason;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<TTransfer*>(user)->stop->load() ? 1 : 0;
}

void GlobalInit() {
  static std::once_flag once;
  // call_once runs the process-wide initialisation once, even when several threads fetch at the
  // same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool IsHttpsAddress(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

THttpAnswer HttpGet(const THttpRequest& request, const std::atomic<bool>& stop) {
  GlobalInit();
  THttpAnswer answer;
  TTransfer transfer{&request, &stop, &answer};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  // Destruction runs in reverse order of declaration, so the multi handle is cleaned up before the
  // easy handle it held.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!easy || !multi) {
    answer.Error = "the HTTP client could not be started";
    return answer;
  }
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(e, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));  // no cookie engine
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.CaFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, request.CaFile.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(request.MaxRedirects));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.TotalTimeout.count()));
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.MaxBodyBytes));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Vidoria/" VIDORIA_VERSION);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_multi_add_handle(multi.get(), e);

  // The multi loop wakes every 50 ms to look at the stop flag, so a server that never
  // answers cannot hold the program's closing; the progress callback covers the rest.
  CURLcode result = CURLE_OK;
  for (int running = 1; running;) {
    if (stop.load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      // A failure of the multi handle carries no easy-handle code, so it is reported as
      // CURLE_FAILED_INIT.
      result = CURLE_FAILED_INIT;
      break;
    }
    if (!running) {
      int left = 0;
      // The transfer's own result comes from its DONE message. An HTTP error status such as 404
      // still ends as CURLE_OK.
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
  }
  curl_multi_remove_handle(multi.get(), e);

  if (result == CURLE_OK) {
    answer.Transferred = true;
    // The status is read only after a completed transfer; on every failure it stays 0.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.Status);
  } else if (transfer.tooBig || result == CURLE_FILESIZE_EXCEEDED) {
    // Checked before the stop case so an oversized body is reported as such, and the partial body
    // is dropped.
    answer.Body.clear();
    answer.Error = "the answer is larger than " + std::to_string(request.MaxBodyBytes) + " bytes";
  } else if (stop.load() || result == CURLE_ABORTED_BY_CALLBACK) {
    answer.Error = "stopped";
  } else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
    // The address, or a redirection the server sent, is not https.
    answer.Error = IsHttpsAddress(request.Url) ? "refused: the server redirected to an address that is not https"
                                               : "refused: the address is not https";
  } else {
    answer.Error = curl_easy_strerror(result);
  }
  return answer;
}

}  // namespace vidoria
