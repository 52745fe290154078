// What both builds share of a source folder on a web server: the remote folders the run knows,
// the conditional fetch of a small file, and the download that resumes where a transfer broke
// off and never renames a file into place before its length and hash are the published ones.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "platform/paths.h"
#include "util/text_utils.h"
#include "http_transfer.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/release_io.h"
#include "platform/system.h"

namespace platform {
namespace {

using kestrun::UpperAscii;

constexpr uint64_t kProgressFrom = uint64_t{1} << 20;
// A download may take its base time plus a second for every this many bytes it is published
// with: the slowest line it is meant for, 256 kbit/s, still brings a file in time.
constexpr uint64_t kBytesPerDeadlineSecond = uint64_t{32} << 10;

struct HttpState {
  HttpSettings settings;
  DownloadProgress progress = nullptr;
  std::string note;  // what the last download needed beyond one transfer
  std::map<std::string, RemoteFile> files;  // by upper-case URL
  std::map<std::string, std::string> localCopies;
  std::string lastError;
  // The C library's remove: at the process's end the file layer's own state may be gone.
  ~HttpState() {
    for (const auto& [url, path] : localCopies) std::remove(path.c_str());
  }
};

HttpState& State() {
  static HttpState state;
  return state;
}

uint32_t Failed(const std::string& why) {
  State().lastError = why;
  return util::kErrorHttpFailed;
}

bool IsWebPage(const HttpExchange& exchange) {
  const std::string type = UpperAscii(exchange.ContentType);
  return type.rfind("TEXT/HTML", 0) == 0 || type.rfind("APPLICATION/XHTML", 0) == 0;
}

bool NamesWebPage(const std::string& url) {
  const std::string name = UpperAscii(FileNamePart(url));
  return name.ends_with(".HTM") || name.ends_with(".HTML");
}

// The reason a status that brings no file gives, for an error line.
std::string StatusReason(long status) {
  if (status == 404 || status == 410)
    return "the server has no such file (HTTP " + std::to_string(status) + ")";
  if (status == 407) return "the proxy asks for a sign-in that was not accepted (HTTP 407)";
  if (status == 401 || status == 403)
    return "the server refuses the file (HTTP " + std::to_string(status) + ")";
  return "the server answered HTTP " + std::to_string(status);
}

// The reason of a transfer broken off at its deadline.
std::string PastDeadlineReason(int64_t seconds) {
  return "the transfer took longer than the " + std::to_string(seconds) +
         " seconds allowed for it (the server sends too slowly)";
}

using Clock = std::chrono::steady_clock;

constexpr char kWebPageReason[] =
    "the server answered with a web page instead of the file (a proxy's or a sign-in page)";

// Growing pauses between the tries of a broken download: 1 s, 2 s, 4 s, ... at most 30 s.
void PauseBeforeTry(int retry) {
  const int32_t seconds = std::min(30, 1 << std::min(retry - 1, 5));
  SleepMs(seconds * 1000);
}

// Reports the share done of a large download, when it changed, at most four times a second.
class ProgressMeter {
 public:
  explicit ProgressMeter(uint64_t size)
      : size_(size), on_(State().progress != nullptr && size > kProgressFrom) {}
  void Update(uint64_t have) {
    if (!on_) return;
    const int percent = static_cast<int>(have * 100 / size_);
    const auto now = std::chrono::steady_clock::now();
    if (percent == shown_ || now - last_ < std::chrono::milliseconds(250)) return;
    shown_ = percent;
    last_ = now;
    State().progress(percent);
  }

 private:
  uint64_t size_;
  bool on_;
  int shown_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

// The SHA-256 of a download, computed on a second thread a block behind the transfer, so that
// the hash adds no time of its own to a large download as long as it keeps up with the network.
// The thread is started with the second block and serves the whole download: one thread per
// large download, whatever its size. A file of one block is hashed on the calling thread.
class HashBehind {
 public:
  HashBehind() { filling_.reserve(kBlock); }
  HashBehind(const HashBehind&) = delete;
  HashBehind& operator=(const HashBehind&) = delete;
  ~HashBehind() {
    if (!worker_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  void Update(const char* data, size_t size) {
    while (size > 0) {
      const size_t take = std::min(size, kBlock - filling_.size());
      filling_.insert(filling_.end(), data, data + take);
      data += take;
      size -= take;
      if (filling_.size() == kBlock) HandOn();
    }
  }

  /// Forgets everything added: the download starts over.
  void Restart() {
    Wait();
    filling_.clear();
    hash_ = std::make_unique<Sha256>();
  }

  Sha256Digest Final() {
    Wait();
    hash_->Update(filling_.data(), filling_.size());
    filling_.clear();
    return hash_->Final();
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;

  // The block before is hashed (an error of the hash comes out here) before the next one goes.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  }

  void HandOn() {
    Wait();
    hashing_.swap(filling_);
    filling_.clear();
    filling_.reserve(kBlock);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      busy_ = true;
    }
    if (!worker_.joinable()) {
      worker_ = std::thread([this] { Work(); });
    } else {
      changed_.notify_all();
    }
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      lock.unlock();
      std::exception_ptr failed;
      try {
        hash_->Update(hashing_.data(), hashing_.size());
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      failed_ = failed;
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::unique_ptr<Sha256> hash_ = std::make_unique<Sha256>();
  std::vector<char> filling_;
  std::vector<char> hashing_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;      // hashing_ is being hashed
  bool stopping_ = false;  // the download is over
  std::exception_ptr failed_;
  std::thread worker_;  // last: joined before the rest goes
};

}  // namespace

bool IsUrl(const std::string& path) {
  const std::string head = UpperAscii(path.substr(0, 8));
  return head.rfind("HTTP://", 0) == 0 || head.rfind("HTTPS://", 0) == 0;
}

std::string UrlHost(const std::string& url) {
  if (!IsUrl(url)) return std::string();
  const size_t start = url.find("://") + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  return host;
}

void SetHttpSettings(const HttpSettings& settings) { State().settings = settings; }

void SetDownloadProgress(DownloadProgress progress) { State().progress = progress; }

std::string TakeDownloadNote() { return std::exchange(State().note, std::string()); }

void ServeRemoteFolder(const std::string& folderUrl, const std::vector<RemoteFile>& files) {
  auto& known = State().files;
  const std::string folder = UpperAscii(folderUrl);
  std::erase_if(known,
                [&](const auto& item) { return UpperAscii(FolderPart(item.first)) == folder; });
  for (const RemoteFile& file : files) known[folder + UpperAscii(file.Entry.name)] = file;
}

std::optional<RemoteFile> RemoteEntry(const std::string& url) {
  const auto& known = State().files;
  const auto it = known.find(UpperAscii(url));
  if (it == known.end()) return std::nullopt;
  return it->second;
}

std::string LastHttpError() { return State().lastError; }

int DeadlineBaseSeconds() {
  const char* configured = std::getenv("KESTRUN_HTTP_DEADLINE_SECONDS");
  const int seconds = configured != nullptr ? std::atoi(configured) : 0;
  return seconds > 0 ? seconds : 300;
}

int StallSeconds() {
  const char* configured = std::getenv("KESTRUN_HTTP_STALL_SECONDS");
  const int seconds = configured != nullptr ? std::atoi(configured) : 0;
  return seconds > 0 ? seconds : 30;
}

uint32_t FetchFile(const std::string& url, const std::optional<HttpValidators>& previous,
                   std::string& content, HttpValidators& validators, bool& notModified,
                   std::string& why) {
  content.clear();
  notModified = false;
  HttpExchange exchange;
  exchange.Url = url;
  exchange.Headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
  const int64_t allowed = DeadlineBaseSeconds();
  exchange.Deadline = Clock::now() + std::chrono::seconds(allowed);
  if (previous && !previous->ETag.empty())
    exchange.Headers.push_back("If-None-Match: " + previous->ETag);
  if (previous && !previous->LastModified.empty()) {
    exchange.Headers.push_back("If-Modified-Since: " + previous->LastModified);
  }
  bool tooLarge = false;
  const HttpFailure failure = HttpGet(
      exchange, State().settings,
      [&](const char* data, size_t size) {
        if (exchange.Status != 200) return true;  // an error page is read and dropped
        if (content.size() + size > kLargestReleaseFile) {
          tooLarge = true;
          return false;
        }
        content.append(data, size);
        return true;
      },
      why);
  const std::string prefix = "The download of " + url + " failed: ";
  if (failure == HttpFailure::Unreachable) {
    State().lastError = why;
    return util::kErrorNetworkUnreachable;
  }
  if (failure == HttpFailure::PastDeadline) {
    why = prefix + PastDeadlineReason(allowed);
    return Failed(why);
  }
  if (failure == HttpFailure::Other && !tooLarge) {
    why = prefix + why;
    return Failed(why);
  }
  if (exchange.Status == 304 && previous) {
    notModified = true;
    validators = *previous;
    return util::kErrorSuccess;
  }
  if (exchange.Status == 404 || exchange.Status == 410) {
    why = prefix + StatusReason(exchange.Status);
    State().lastError = why;
    return util::kErrorFileNotFound;
  }
  if (exchange.Status != 200) {
    why = prefix + StatusReason(exchange.Status);
    return Failed(why);
  }
  if (tooLarge) {
    why = prefix + "the file is larger than 64 MB";
    return Failed(why);
  }
  if (IsWebPage(exchange) && !NamesWebPage(url)) {
    why = prefix + kWebPageReason;
    return Failed(why);
  }
  if (exchange.ContentLength >= 0 &&
      static_cast<uint64_t>(exchange.ContentLength) != content.size()) {
    why = prefix + "the answer was cut short";
    return Failed(why);
  }
  validators.ETag = exchange.ETag;
  validators.LastModified = exchange.LastModified;
  return util::kErrorSuccess;
}

uint32_t DownloadFileOver(const std::string& url, const std::string& target,
                          const Sha256Digest* expected) {
  const std::optional<RemoteFile> remote = RemoteEntry(url);
  State().note.clear();
  if (!remote) return util::kErrorFileNotFound;
  const uint64_t size = remote->Entry.size;
  const std::string prefix = "The download of " + url + " failed: ";
  bool mismatch = false;
  const auto fill = [&](DownloadSink& sink) -> uint32_t {
    uint64_t have = 0;
    HashBehind hash;
    ProgressMeter meter(size);
    std::string reason;
    const int retries = std::max(0, State().settings.Retries);
    // One deadline for the whole download, its resumptions included: a server that keeps
    // sending a few bytes, or keeps breaking off, does not hold the run for ever.
    const int64_t allowed =
        DeadlineBaseSeconds() + static_cast<int64_t>(size / kBytesPerDeadlineSecond);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(allowed);
    int resumed = 0;
    for (int attempt = 0; attempt <= retries; ++attempt) {
      if (attempt > 0) PauseBeforeTry(attempt);
      if (have > 0) ++resumed;
      if (Clock::now() >= deadline) return Failed(prefix + PastDeadlineReason(allowed));
      HttpExchange exchange;
      exchange.Url = url;
      exchange.Headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
      exchange.Deadline = deadline;
      if (have > 0) exchange.Headers.push_back("Range: bytes=" + std::to_string(have) + "-");
      bool fatal = false;
      uint32_t writeError = 0;
      bool first = true;
      std::string why;
      const HttpFailure failure = HttpGet(
          exchange, State().settings,
          [&](const char* data, size_t count) {
            if (first) {
              first = false;
              if (exchange.Status == 200 && have > 0) {
                // The server ignored the range: the whole file comes again.
                if ((writeError = sink.Restart()) != 0) return false;
                have = 0;
                hash.Restart();
              } else if (exchange.Status != 200 && exchange.Status != 206) {
                return false;
              }
              if (exchange.Status == 200 && IsWebPage(exchange) && !NamesWebPage(url)) {
                reason = kWebPageReason;
                fatal = true;
                return false;
              }
            }
            if (have + count > size) {
              reason = "the server sent more bytes than the release names";
              fatal = true;
              return false;
            }
            if ((writeError = sink.Write(data, count)) != 0) return false;
            hash.Update(data, count);
            have += count;
            meter.Update(have);
            return true;
          },
          why);
      if (writeError != 0) return writeError;
      if (fatal) return Failed(prefix + reason);
      if (failure == HttpFailure::None && exchange.Status != 200 && exchange.Status != 206 &&
          !(size == 0 && exchange.Status == 416)) {
        reason = StatusReason(exchange.Status);
        // A server error may pass; a missing file, a refusal or a proxy's sign-in does not.
        if (exchange.Status < 500) return Failed(prefix + reason);
        continue;
      }
      if (failure != HttpFailure::None) reason = why;
      // A body shorter than the published length is a broken transfer, whatever the client said.
      if (have == size) {
        if (expected != nullptr && hash.Final() != *expected) {
          mismatch = true;
          return util::kErrorReleaseMismatch;
        }
        // The run log says that the file came in parts.
        if (resumed > 0) {
          State().note = "the download was resumed " +
                         (resumed == 1 ? std::string("once") : std::to_string(resumed) + " times");
        }
        return util::kErrorSuccess;
      }
      if (failure == HttpFailure::PastDeadline) return Failed(prefix + PastDeadlineReason(allowed));
      if (failure == HttpFailure::None) {
        reason = "the transfer broke off after " + std::to_string(have) + " of " +
                 std::to_string(size) + " bytes";
      }
    }
    return Failed(prefix + reason +
                  (retries > 0 ? " (tried " + std::to_string(retries + 1) + " times)" : ""));
  };
  const uint32_t code = WriteBesideAndRename(target, remote->Entry.lastWriteTime, fill);
  return mismatch ? util::kErrorReleaseMismatch : code;
}

std::string LocalCopy(const std::string& url) {
  HttpState& state = State();
  if (const auto it = state.localCopies.find(UpperAscii(url)); it != state.localCopies.end())
    return it->second;
  std::string content, why;
  HttpValidators validators;
  bool notModified = false;
  if (FetchFile(url, std::nullopt, content, validators, notModified, why) != 0)
    return std::string();
  const std::optional<RemoteFile> remote = RemoteEntry(url);
  if (remote && HashBytes(content.data(), content.size()) != remote->Hash) return std::string();
  const std::string path = TempFolder() + "kestrun-" + std::to_string(CurrentProcessId()) + "-" +
                           std::to_string(state.localCopies.size()) + "-" + FileNamePart(url);
  if (ReplaceWholeFile(path, content) != 0) return std::string();
  state.localCopies[UpperAscii(url)] = path;
  return path;
}

}  // namespace platform
