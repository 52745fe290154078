// Private to the Linux backend: files as Windows shows them (attributes, cached folder listings)
// and the rules by which Windows refuses to replace or delete a file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "file_stamp_posix.h"

namespace platform {

/// The Windows attributes of a file with status `st` and the file name `name`: DIRECTORY for a
/// folder, else ARCHIVE; READONLY for a file its owner may not write; HIDDEN for a name that
/// begins with "." (not "." and ".." themselves).
uint32_t PosixAttributes(const struct stat& st, const std::string& name);

/// Before this process adds an entry to `folder` (a path ending in "/"): the folder's stamp when
/// its names are cached for look-ups, else a stamp that does not exist.
PosixFileStamp PosixFolderStampBeforeAdding(const std::string& folder);

/// After this process added `name` to `folder`: when the folder was unchanged since its names
/// were cached (`before` is its stamp then), the cache learns the name and stays valid.
void PosixFolderEntryAdded(const std::string& folder, const PosixFileStamp& before,
                           const std::string& name);

/// The file a copy to `to` replaces, found whatever the letter case: a symbolic link leads to
/// the file it names, as a write through it would. `to` becomes that file's path; false, with
/// errno set, when there is none.
bool PosixReplacedFile(std::string& to, struct stat& st);

/// What keeps a copy from replacing the existing file `to` (status `st`): a folder, a missing
/// owner's write permission (when `refuseReadOnly`), a holder, a running program. 0 or the
/// Windows error code.
uint32_t PosixReplaceRefusal(const std::string& to, const struct stat& st, bool refuseReadOnly);

/// What keeps a deletion from removing the entry `p` (status `st` from lstat): a folder; for a
/// regular file, a missing owner's write permission (when `refuseReadOnly`), a running program,
/// a holder. 0 or the Windows error code.
uint32_t PosixDeleteRefusal(const std::string& p, const struct stat& st, bool refuseReadOnly);

}  // namespace platform
