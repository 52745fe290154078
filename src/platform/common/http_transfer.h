// Private to the platform layer: the one HTTP exchange each backend makes with its system's
// client, and the file a download is written into, which each backend makes beside its target.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace platform {

/// One GET: the request's URL and extra headers, then what the answer said.
struct HttpExchange {
  std::string Url;
  std::vector<std::string> Headers;  // "Name: value"
  // When the exchange is broken off, whatever still comes.
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
  long Status = 0;                   // of the last answer, after redirections
  std::string ContentType;
  std::string ETag;
  std::string LastModified;
  int64_t ContentLength = -1;  // -1 when the answer gave none
};

/// What a failed exchange was: a server out of reach, an exchange still going at its deadline,
/// or any other failure.
enum class HttpFailure { None, Unreachable, PastDeadline, Other };

/// Makes the exchange with the system's client, following redirections; `body` gets the bytes
/// of the final answer as they arrive (the status and headers are filled in before its first
/// call) and stops the transfer by returning false. Without a failure the answer came, whatever
/// its status, or `body` stopped it; else `why` names the host and the reason.
HttpFailure HttpGet(HttpExchange& exchange, const HttpSettings& settings,
                    const std::function<bool(const char*, size_t)>& body, std::string& why);

/// Where a download writes its bytes.
struct DownloadSink {
  /// Appends bytes; 0 or the Windows error code.
  std::function<uint32_t(const char*, size_t)> Write;
  /// Empties the file to start again; 0 or the Windows error code.
  std::function<uint32_t()> Restart;
};

/// Writes a new version of `target` into a hidden temporary file beside it through `fill`, gives
/// it `lastWriteTime` and renames it over `target` once `fill` returned 0: the installed file
/// stays as it was until the new one is complete and on the disk. 0, or fill's code or the
/// Windows error code of the file's making (the temporary file is then removed).
uint32_t WriteBesideAndRename(const std::string& target, int64_t lastWriteTime,
                              const std::function<uint32_t(DownloadSink&)>& fill);

/// The time a file fetched whole (a manifest, a signature, a script) may take, and the base of a
/// download's time: $KESTRUN_HTTP_DEADLINE_SECONDS when set (tests), else 300.
int DeadlineBaseSeconds();

/// Seconds without a byte after which a transfer counts as broken: $KESTRUN_HTTP_STALL_SECONDS
/// when set (tests), else 30.
int StallSeconds();

}  // namespace platform
