// Private to the Linux backend: copying a file's data to another file, optionally hashing what
// was written, and the test hook that makes a copy fail as a full disk would.
#pragma once

#include <cstdint>

#include "platform/hash.h"

namespace platform {

/// The bytes a copy or a download writes between two requests to the disk to start writing them.
/// A small step keeps the disk busy from the start of each file: with 8 MiB the disk waited for
/// the first piece of every copy, and a verified copy of 1 GiB in 64 files took 1.30x `cp` with
/// fsync instead of 1.21x.
inline constexpr int64_t kPosixWritebackStep = int64_t{2} << 20;

/// Copies the rest of `in` to `out` in the kernel where it can (copy_file_range, which may share
/// the blocks outright; else sendfile), else through a buffer, until the end of the file or
/// `size` bytes, the size the source had when it was opened. The disk is asked to start writing
/// a large copy as it grows, so that a flush before the rename waits only for its last piece.
/// 0 or the errno value.
int PosixCopyData(int in, int out, int64_t size);

/// Copies as PosixCopyData does while a second thread hashes into `hash` what has reached `out`
/// behind the copy (a file of one step is hashed after its copy on this thread): the digest is
/// that of the bytes written, whatever happened to the source on the way. 0 or the errno value,
/// the copy's own error first.
int PosixCopyVerified(int in, int out, int64_t size, Sha256& hash);

/// Test hook: from now on every file copy fails with the errno value `error` once `afterBytes`
/// bytes of data are written, as a disk that fills up would; a negative `afterBytes` switches the
/// fault off.
void PosixInjectCopyFault(int64_t afterBytes, int error);

}  // namespace platform
