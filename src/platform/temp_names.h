// The names of the temporary files that copies and saves write beside their target before they
// rename it into place: "[.<name>].kestrun-<process id>-<6 letters or digits>", always with a
// leading dot. The process id tells a later run whether the writer is still at work.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// ".kestrun-<pid>-": what the temporary files of process `pid` carry before their last six
/// characters.
std::string TemporaryMark(uint32_t pid);

/// A name beside `path` for a file this process keeps aside ("." + its name + the mark of this
/// process + six letters or digits made of `serial`): a later run removes it once this process
/// has ended.
std::string KeptAsideName(const std::string& path, uint32_t serial);

/// Whether `fileName` (a name without its folder) is one KeptAsideName gave this process: a file
/// this process keeps, not an earlier process's left-over of the same id.
bool KeptAsideByThisProcess(const std::string& fileName);

/// The process id that the name of one of these temporary files carries; 0 for any other name.
uint32_t TemporaryOwner(const std::string& name);

}  // namespace platform
