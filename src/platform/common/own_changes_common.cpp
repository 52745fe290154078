// The count of this process's own changes to files.
#include "own_changes.h"

namespace platform {
namespace {
uint64_t gOwnChanges = 0;
}  // namespace

void NoteOwnFileChange() { ++gOwnChanges; }

uint64_t OwnFileChanges() { return gOwnChanges; }

}  // namespace platform
