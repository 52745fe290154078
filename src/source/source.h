// Where the run's files come from: the source folders a script names, on a share (any path the
// file system reaches) or on a web server. The run owns one Source for its whole length; it
// answers for every source folder the run meets, whatever its kind, and keeps what it learnt of
// them for the next run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/files.h"
#include "platform/hash.h"

namespace kestrun {

class Source {
 public:
  virtual ~Source() = default;

  /// The listing of the source folder `folder` (ending in a separator), read when the run first
  /// asks; its status is the error of a folder that cannot be read. A folder on a web server
  /// lists the files its manifest names.
  virtual const platform::FolderListing& Listing(const std::string& folder) = 0;
  /// From now on `folder` lists only `entries` (its files as checked against its manifest).
  virtual void Confine(const std::string& folder, std::vector<platform::FoundFile> entries) = 0;

  /// The entry of the file at `path` in a source folder; none when the folder has no such file.
  virtual std::optional<platform::FoundFile> Entry(const std::string& path) = 0;
  /// The version resource of the file at `path`; false when it has none.
  virtual bool ReadVersion(const std::string& path, uint16_t parts[4]) = 0;
  /// Copies the file at `path` over `target` through `machine`, refused before the rename when
  /// its bytes differ from `expected` (util::kErrorReleaseMismatch). 0 or the error code.
  virtual uint32_t CopyInto(Machine& machine, const std::string& path, const std::string& target,
                            const platform::Sha256Digest* expected) = 0;
  /// A local file holding the bytes of the file at `path`, for reading: with `expected`, a
  /// private copy whose bytes were checked against it before anyone reads them. Empty with
  /// `code` set (util::kErrorReleaseMismatch for other bytes) when none can be had.
  virtual std::string ReadableCopy(const std::string& path, const platform::Sha256Digest* expected,
                                   uint32_t& code) = 0;

  /// True for a folder on a web server: it must publish a manifest, and it has no other files.
  virtual bool NeedsManifest(const std::string& folder) = 0;
  /// The manifest `folder` publishes: 0 with its exact bytes; util::kErrorFileNotFound when it
  /// publishes none; another code with `why` when it cannot be read. A folder out of reach
  /// answers with its listing's error.
  virtual uint32_t ReadManifest(const std::string& folder, std::string& text, std::string& why) = 0;
  /// The signature file beside the manifest of `folder`; false when none can be had.
  virtual bool ReadSignature(const std::string& folder, std::string& signature) = 0;
  /// The signature an earlier run kept for `manifest` of `folder`; empty when none.
  virtual std::string KeptSignature(const std::string& folder, const std::string& manifest) = 0;
  /// The run verified `manifest` of `folder` (signed by `signature`; empty without publisher
  /// keys): the next run may start from it. A manifest that was refused is never kept.
  virtual void Accepted(const std::string& folder, const std::string& manifest,
                        const std::string& signature) = 0;
  /// Writes what the source keeps for the next run through `machine`, the program's own
  /// bookkeeping: a plan's machine keeps nothing.
  virtual void Keep(Machine& machine) = 0;
};

/// The run's source: shares and web servers alike; what it keeps lives in `programFolder`.
std::unique_ptr<Source> MakeRunSource(const std::string& programFolder);

/// The name of the file in the program folder where the web source keeps what it fetched.
inline constexpr char kFetchedName[] = "kestrun.fetched";

}  // namespace kestrun
