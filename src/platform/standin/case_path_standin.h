// Private to the Linux backend: names found as Windows finds them, whatever the letter case.
// A path is used as written while it names an existing entry; when a call finds nothing there,
// each component is looked up in its folder without regard to case and the call is repeated
// with the spelling found on disk.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform {

/// The path with each component of its longest existing prefix spelled as on disk; the
/// components from the first one that exists in no case onwards stay as written. A component
/// that exists as written keeps its spelling; otherwise the first of its case variants in the
/// order of a directory search ("a" < "B", names equal but for case in byte order) is taken.
/// ASCII letters only compare without regard to case. Separators ("/") stay as written.
std::string PosixResolveCase(const std::string& path);

/// After a call on `path` failed with errno ENOENT: `path` becomes its spelling on disk and the
/// result is true when that differs from the one tried, so the call is worth repeating. Keeps
/// errno. `absent`, when given, is set when the folder of the last component exists and holds
/// no entry of that name in any case (the failed call needs no second look).
bool PosixCaseRetry(std::string& path, bool* absent = nullptr);

/// stat(2) (`follow`) or lstat(2) with the case look-up when the entry is not found: `path`
/// ends as the one tried last. 0, or -1 with errno set; `absent` as for PosixCaseRetry.
int PosixStatCase(std::string& path, struct stat& st, bool follow = true, bool* absent = nullptr);

/// open(2) (EINTR repeated) with the case look-up on ENOENT; `path` ends as the one opened or
/// tried last. A new file made with O_CREAT is remembered in the cached folder listing.
int PosixOpenCase(std::string& path, int flags, mode_t mode = 0);

/// Keeps the cached listing of the folder of `path` true after this program created (`added`)
/// or removed the entry `path`; without a listing of that folder nothing is done.
void PosixCaseNoteChange(const std::string& path, bool added);

/// Forgets every cached folder listing (tests).
void PosixCaseForgetListings();

}  // namespace platform
