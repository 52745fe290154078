// HTTP on Linux: libcurl, loaded at run time when a source folder is a URL, so that the program
// still starts on a machine without it. Proxies come from http_proxy, https_proxy and no_proxy
// (libcurl reads them) unless the script names one; certificates are always verified, against
// $CURL_CA_BUNDLE when it is set, as the curl program does, else the system's store.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "util/errors.h"
#include "util/text_utils.h"
#include "http_transfer.h"
#include "platform/dynlib.h"

namespace platform {
namespace {

constexpr char kCurlLibrary[] = "libcurl.so.4";
constexpr long kBufferSize = 512L << 10;  // the largest libcurl takes since 7.53

struct CurlApi {
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*init)() = nullptr;
  CURLcode (*setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*perform)(CURL*) = nullptr;
  CURLcode (*getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*cleanup)(CURL*) = nullptr;
  void (*reset)(CURL*) = nullptr;
  const char* (*strerror)(CURLcode) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFree)(curl_slist*) = nullptr;
  bool loaded = false;
};

template <typename T>
bool Bind(void* library, const char* name, T& entry) {
  entry = reinterpret_cast<T>(DynamicLibrarySymbol(library, name));
  return entry != nullptr;
}

const CurlApi& Curl() {
  static CurlApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = OpenDynamicLibrary(kCurlLibrary);
    if (library == nullptr) return;
    api.loaded = Bind(library, "curl_global_init", api.globalInit) &&
                 Bind(library, "curl_easy_init", api.init) &&
                 Bind(library, "curl_easy_setopt", api.setopt) &&
                 Bind(library, "curl_easy_perform", api.perform) &&
                 Bind(library, "curl_easy_getinfo", api.getinfo) &&
                 Bind(library, "curl_easy_cleanup", api.cleanup) &&
                 Bind(library, "curl_easy_reset", api.reset) &&
                 Bind(library, "curl_easy_strerror", api.strerror) &&
                 Bind(library, "curl_slist_append", api.slistAppend) &&
                 Bind(library, "curl_slist_free_all", api.slistFree) &&
                 api.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return api;
}

// The handles of transfers that ended, kept for the next ones: a handle keeps its connections
// open (HTTP keep-alive), so a run's requests to one server share a connection, and a run's
// transfers made at once take a handle each.
class Handles {
 public:
  CURL* Take(const CurlApi& api) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return api.init();
  }

  /// Forgets the transfer's options (the buffers they point at go with it), keeps the
  /// connections.
  void GiveBack(const CurlApi& api, CURL* handle) {
    api.reset(handle);
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(handle);
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

Handles& KeptHandles() {
  static Handles handles;
  return handles;
}

struct Transfer {
  const CurlApi* api = nullptr;
  CURL* handle = nullptr;
  HttpExchange* exchange = nullptr;
  const std::function<bool(const char*, size_t)>* body = nullptr;
  bool answered = false;  // the final answer's status and headers were handed on
  bool stopped = false;   // the body callback stopped the transfer
  // What a callback threw: kept, the transfer stopped, and thrown again once libcurl returned,
  // since no exception may pass through libcurl's own frames.
  std::exception_ptr thrown;
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

size_t TakeHeader(Transfer* transfer, char* data, size_t size, size_t count) {
  const std::string line(data, size * count);
  HttpExchange& exchange = *transfer->exchange;
  if (line.rfind("HTTP/", 0) == 0) {
    // Each answer of a redirection or an authentication begins again.
    exchange.ETag.clear();
    exchange.LastModified.clear();
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    const std::string name = kestrun::UpperAscii(line.substr(0, colon));
    if (name == "ETAG") exchange.ETag = Trimmed(line.substr(colon + 1));
    if (name == "LAST-MODIFIED") exchange.LastModified = Trimmed(line.substr(colon + 1));
  }
  return size * count;
}

void TakeAnswer(Transfer& transfer) {
  HttpExchange& exchange = *transfer.exchange;
  long status = 0;
  transfer.api->getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  exchange.Status = status;
  char* type = nullptr;
  if (transfer.api->getinfo(transfer.handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
      type != nullptr) {
    exchange.ContentType = type;
  }
  curl_off_t length = -1;
  if (transfer.api->getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
      CURLE_OK) {
    exchange.ContentLength = length;
  }
  transfer.answered = true;
}

size_t TakeBody(Transfer* transfer, char* data, size_t size, size_t count) {
  if (!transfer->answered) TakeAnswer(*transfer);
  if (!(*transfer->body)(data, size * count)) {
    transfer->stopped = true;
    return 0;
  }
  return size * count;
}

// libcurl's callbacks: a C++ exception of the code they call stops the transfer and waits in
// the transfer for libcurl to return.
template <size_t (*Take)(Transfer*, char*, size_t, size_t)>
size_t Guarded(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return Take(transfer, data, size, count);
  } catch (...) {
    transfer->thrown = std::current_exception();
    transfer->stopped = true;
    return 0;
  }
}

HttpFailure Reason(CURLcode code, const std::string& host, const char* detail, const CurlApi& api,
                   std::string& why) {
  const std::string text = detail != nullptr && *detail != '\0' ? detail : api.strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      why = "the server " + host + " cannot be reached: " + text;
      return HttpFailure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      why = "the server " + host + " did not answer in time: " + text;
      return HttpFailure::Unreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      why = "the certificate of " + host + " is not trusted: " + text;
      return HttpFailure::Other;
    default: why = "the transfer from " + host + " failed: " + text; return HttpFailure::Other;
  }
}

}  // namespace

HttpFailure HttpGet(HttpExchange& exchange, const HttpSettings& settings,
                    const std::function<bool(const char*, size_t)>& body, std::string& why) {
  const CurlApi& api = Curl();
  const std::string host = UrlHost(exchange.Url);
  if (!api.loaded) {
    why = std::string("the HTTP library ") + kCurlLibrary +
          " cannot be loaded (Debian's package libcurl4 provides it)";
    return HttpFailure::Other;
  }
  CURL* handle = KeptHandles().Take(api);
  if (handle == nullptr) {
    why = "the HTTP library cannot start a transfer";
    return HttpFailure::Other;
  }
  Transfer transfer;
  transfer.api = &api;
  transfer.handle = handle;
  transfer.exchange = &exchange;
  transfer.body = &body;
  curl_slist* headers = nullptr;
  for (const std::string& header : exchange.Headers)
    headers = api.slistAppend(headers, header.c_str());
  char detail[CURL_ERROR_SIZE] = {};
  api.setopt(handle, CURLOPT_URL, exchange.Url.c_str());
  api.setopt(handle, CURLOPT_HTTPHEADER, headers);
  api.setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  api.setopt(handle, CURLOPT_MAXREDIRS, 10L);
  api.setopt(handle, CURLOPT_NOSIGNAL, 1L);
  api.setopt(handle, CURLOPT_ERRORBUFFER, detail);
  api.setopt(handle, CURLOPT_HEADERFUNCTION, Guarded<TakeHeader>);
  api.setopt(handle, CURLOPT_HEADERDATA, &transfer);
  api.setopt(handle, CURLOPT_WRITEFUNCTION, Guarded<TakeBody>);
  api.setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // Large pieces: a large download costs a few thousand calls of the body, not a hundred thousand.
  api.setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
  api.setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
  // A transfer without a byte for this long is broken: it is resumed, not waited for.
  api.setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallSeconds()));
  // The exchange's deadline holds for everything, the name look-up and the connection included.
  using Clock = std::chrono::steady_clock;
  const bool timed = exchange.Deadline != Clock::time_point::max();
  if (timed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(exchange.Deadline -
                                                                            Clock::now());
    api.setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, left.count())));
  }
  api.setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  api.setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle != nullptr && *bundle != '\0') {
    api.setopt(handle, CURLOPT_CAINFO, bundle);
  }
  if (kestrun::UpperAscii(settings.Proxy) == "NONE") {
    api.setopt(handle, CURLOPT_PROXY, "");
  } else if (!settings.Proxy.empty()) {
    // The script's proxy replaces the environment's setting whole, no_proxy included, as a
    // named proxy does on Windows.
    api.setopt(handle, CURLOPT_PROXY, settings.Proxy.c_str());
    api.setopt(handle, CURLOPT_NOPROXY, "");
  }
  const CURLcode code = api.perform(handle);
  if (transfer.thrown) {
    KeptHandles().GiveBack(api, handle);
    api.slistFree(headers);
    std::rethrow_exception(transfer.thrown);
  }
  if (!transfer.answered && code == CURLE_OK) TakeAnswer(transfer);
  if (!transfer.answered) {
    long status = 0;
    if (api.getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) exchange.Status = status;
  }
  HttpFailure failure = HttpFailure::None;
  if (code == CURLE_OPERATION_TIMEDOUT && timed &&
      Clock::now() + std::chrono::milliseconds(100) >= exchange.Deadline) {
    why = "the transfer from " + host + " was still going at its deadline";
    failure = HttpFailure::PastDeadline;
  } else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped)) {
    failure = Reason(code, host, detail, api, why);
  }
  KeptHandles().GiveBack(api, handle);
  api.slistFree(headers);
  return failure;
}

}  // namespace platform
