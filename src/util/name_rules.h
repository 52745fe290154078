// The rules a file name must meet to be installed: names Windows would read as something else
// (a device, a stream, a shorter name) and the names of the program's own state files.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

/// Why Windows would not take `name` (one file name, no folder) as the file it says: "it names a
/// device", "it names a stream of another file", "Windows drops its trailing dot or blank", "it
/// holds a character Windows does not allow in a file name", "it is empty"; empty when it would.
/// The same answer on both builds.
std::string ForeignNameReason(std::string_view name);

/// True for the names of the files the program keeps its own state in, in its folder (the
/// journal, the install record, the web source's state, a release's manifest and signature, the
/// key list); letter case is ignored.
bool IsOwnStateName(std::string_view name);

}  // namespace kestrun
