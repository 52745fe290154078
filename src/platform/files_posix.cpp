// PLACEHOLDER until the real implementation lands.
#include "platform/files.h"

namespace platform {
struct DirSearch::Impl { FoundFile current; };
DirSearch::DirSearch(const std::string&) : impl_(new Impl) {}
DirSearch::~DirSearch() = default;
uint32_t DirSearch::Status() const { return 2; }
const FoundFile& DirSearch::Current() const { return impl_->current; }
void DirSearch::Next() {}
uint32_t QueryAttributes(const std::string&, uint32_t&) { return 2; }
uint32_t ChangeAttributes(const std::string&, uint32_t) { return 2; }
uint32_t CopyFileOver(const std::string&, const std::string&) { return 2; }
uint32_t RemoveFile(const std::string&) { return 2; }
uint32_t MakeFolder(const std::string&) { return 3; }
uint32_t RemoveFolder(const std::string&) { return 2; }
uint32_t MoveAtRestart(const std::string&, const std::optional<std::string>&) { return 5; }
bool FileTimeToLocal(int64_t, LocalTime&) { return false; }
bool FileTimeToDos(int64_t, uint16_t&, uint16_t&) { return false; }
bool ReadFileVersion(const std::string&, uint16_t[4]) { return false; }
}  // namespace platform
