// A source folder on a web server: the system's HTTP client (WinHTTP on Windows, libcurl loaded
// at run time on Linux) fetches the release's manifest and downloads files beside their targets.
// The files of a remote folder are what its manifest names; the run tells this layer about them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/errors.h"
#include "platform/files.h"
#include "platform/hash.h"

namespace platform {

/// True for a path that is an http:// or https:// URL (the scheme in any case).
bool IsUrl(const std::string& path);

/// The host part of a URL ("example.com:8080"); empty for anything else.
std::string UrlHost(const std::string& url);

/// How transfers are made: the retries of a broken download and the proxy ("" for the system's
/// setting, "none" for none, else "host:port").
struct HttpSettings {
  int Retries = 3;
  std::string Proxy;
};

/// The settings of every later transfer.
void SetHttpSettings(const HttpSettings& settings);

/// Called with the share of a large download done, in percent, as it grows.
using DownloadProgress = void (*)(int percent);

/// Progress of downloads over 1 MB from now on; nullptr for none.
void SetDownloadProgress(DownloadProgress progress);

/// What the last download needed beyond one transfer ("the download was resumed 2 times"),
/// given once; empty when it needed nothing more.
std::string TakeDownloadNote();

/// One file of a remote folder, as its manifest gives it.
struct RemoteFile {
  FoundFile Entry;  // the name, the size, the last-write time; attributes archive
  Sha256Digest Hash{};
  std::string Version;  // the version text; empty without a version resource
};

/// Makes `folderUrl` (ending in "/") a folder whose files are `files`, for RemoteEntry,
/// DownloadFileOver and LocalCopy.
void ServeRemoteFolder(const std::string& folderUrl, const std::vector<RemoteFile>& files);

/// The file at `url` in a folder ServeRemoteFolder knows; none otherwise.
std::optional<RemoteFile> RemoteEntry(const std::string& url);

/// What identifies a version of a fetched file for a conditional request.
struct HttpValidators {
  std::string ETag;
  std::string LastModified;
};

/// Fetches a small file whole, asking every cache on the way for a fresh answer; with
/// `previous`, only when it changed since. 0 with the bytes in `content` and the new validators,
/// or 0 with `notModified` set (the previous bytes are current); util::kErrorFileNotFound when the
/// server has no such file; util::kErrorNetworkUnreachable when the server cannot be reached; else
/// util::kErrorHttpFailed. `why` names the host and the reason of any failure.
uint32_t FetchFile(const std::string& url, const std::optional<HttpValidators>& previous,
                   std::string& content, HttpValidators& validators, bool& notModified,
                   std::string& why);

/// Downloads the remote file at `url` into a temporary file beside `target`, checks its length
/// and (with `expected`) its SHA-256, gives it the published last-write time and renames it
/// over `target`. A broken transfer resumes with a range request, up to the retries of the
/// settings with growing pauses. 0, util::kErrorReleaseMismatch for other bytes,
/// util::kErrorHttpFailed (LastHttpError says why), or the error of writing the file.
uint32_t DownloadFileOver(const std::string& url, const std::string& target,
                          const Sha256Digest* expected);

/// A local copy of the remote file at `url` for reading (a script, a settings file), fetched
/// once per process into the temporary folder; empty when it cannot be had.
std::string LocalCopy(const std::string& url);

/// `path` itself, or for a URL its LocalCopy.
inline std::string ReadablePath(const std::string& path) {
  return IsUrl(path) ? LocalCopy(path) : path;
}

/// The text of the last failed transfer: the URL's host and the reason.
std::string LastHttpError();

}  // namespace platform
