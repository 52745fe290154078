// Private to the platform layer: the file version from the version resource of a Windows
// program or library (PE32 and PE32+), read from its bytes without loading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

/// Copies `size` bytes from `offset` of the file into `buffer`; false when the file cannot
/// give them (it is shorter, or the read fails).
using PeReadAt = std::function<bool(uint64_t offset, void* buffer, size_t size)>;

/// The four parts of the file version in VS_FIXEDFILEINFO of the version resource (type 16,
/// name 1, first language) of a PE file of `fileSize` bytes. False for anything else: another
/// kind of file, no version resource, or offsets and lengths that leave the file. Reads only the
/// few small pieces it needs.
bool ReadPeFileVersion(uint64_t fileSize, const PeReadAt& readAt, uint16_t parts[4]);

/// The same over a file held in memory.
bool ReadPeFileVersion(const std::string& bytes, uint16_t parts[4]);

}  // namespace platform
