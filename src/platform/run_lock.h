// One run at a time per program folder: a lock that a run takes before it changes anything and
// holds until it ends, handed over to the copy of the program that a run starts in its place.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// Takes the run lock of `folder` (the program folder) for this process, waiting up to
/// `waitMs` milliseconds for the run that holds it. True once it is held, and also when the file
/// system offers no such lock (the run then goes on without one); false when another run still
/// holds it after the wait. A process that was started through HandOverRunLock takes the lock
/// of its starter.
bool TakeRunLock(const std::string& folder, uint64_t waitMs);

/// True when the run that started this process handed its lock over (this process is the
/// relaunched copy and waits for its starter without a word).
bool RunLockHandedOver();

/// The next process this one starts takes the run lock over from it (call just before starting
/// the relaunched copy; this process ends right after).
void HandOverRunLock();

/// Lets the run lock go (the end of the process does it too).
void ReleaseRunLock();

}  // namespace platform
