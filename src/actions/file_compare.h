// Whether an installed file is out of date: size, last-write time and file version of the source
// and the installed copy, weighed by the item's flag words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/run_context.h"
#include "engine/records.h"
#include "machine/machine.h"

#include "platform/files.h"

namespace kestrun {

/// True when the word occurs anywhere in the flags text (letter case distinguished).
bool HasFlag(const std::string& flags, const char* word);

/// Size of the file at `path`; -1 when nothing is found or the entry is a folder.
int64_t FileSizeOf(const std::string& path);

/// Last-write time of the file in local time, in days since 1899-12-30 to the millisecond; none
/// when nothing is found or the entry is a folder.
std::optional<double> FileWriteTime(const std::string& path);

/// "a.b.c.d" from the file's version resource; empty without one. An empty path is the running
/// program.
std::string FileVersionText(const std::string& path);
std::string FileVersionText(Machine& machine, const std::string& path);

/// Packs a version text into High and Low. False (both 0) for more than four parts or a part
/// that is not an integer; the empty text is 0.0.0.0.
bool ParseVersion(const std::string& text, uint32_t& high, uint32_t& low);

/// Negative when a is older than b, 0 when equal, positive when newer; unparsable texts are 0.
int CompareVersions(const std::string& a, const std::string& b);

/// The source match's DOS date-time (local, two-second resolution) in days since 1899-12-30.
/// Throws RunError "Invalid argument to date encode" outside the DOS range.
double SourceDateTime(const platform::FoundFile& source);

/// True when the installed file at `target` is missing or out of date against the source match
/// in SourcePath, by the flag words. Throws as SourceDateTime when the target exists.
bool NeedsUpdate(RunContext& ctx, const platform::FoundFile& source, const std::string& target,
                 const std::string& flags);

/// NeedsUpdate for a target whose entry the machine's FindFile already gave.
bool NeedsUpdate(RunContext& ctx, const platform::FoundFile& source, const std::string& target,
                 const std::optional<platform::FoundFile>& targetEntry, const std::string& flags);

}  // namespace kestrun
