// The file version of a PE file read from its bytes: headers, section table, the resource
// directory down to the version resource, and its fixed file information. Every offset and
// length comes from the file, so each one is checked against the file before it is used.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "pe_version.h"

namespace platform {
namespace {

constexpr uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr uint32_t kVersionResourceName = 1;   // VS_VERSION_INFO, the name Windows asks for
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFixedInfoSize = 52;
constexpr uint32_t kSubdirectory = 0x80000000;
constexpr size_t kSectionHeaderSize = 40;
// Enough of the version block for its header, a key of a few hundred characters and the fixed
// part; the key of a real version block is "VS_VERSION_INFO".
constexpr uint32_t kVersionPrefix = 512;

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Dword(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

class PeImage {
 public:
  PeImage(uint64_t fileSize, const PeReadAt& readAt) : fileSize_(fileSize), readAt_(readAt) {}

  bool ReadHeaders();
  bool FindVersionData(uint32_t& dataRva, uint32_t& dataSize) const;
  bool ReadAtRva(uint32_t rva, void* buffer, uint32_t size) const;

 private:
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const;
  bool ReadResource(uint32_t offset, void* buffer, uint32_t size) const;
  std::optional<uint32_t> FindEntry(uint32_t directory, std::optional<uint32_t> id) const;

  uint64_t fileSize_;
  const PeReadAt& readAt_;
  std::vector<Section> sections_;
  uint32_t resourceRva_ = 0;
};

bool PeImage::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  return readAt_(offset, buffer, size);
}

bool PeImage::ReadHeaders() {
  uint8_t dos[64];
  if (!ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const uint64_t peOffset = Dword(dos + 0x3C);
  // The signature "PE\0\0" and the COFF file header.
  uint8_t coff[24];
  if (!ReadAt(peOffset, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
  const uint16_t sectionCount = Word(coff + 4 + 2);
  const uint16_t optionalSize = Word(coff + 4 + 16);
  const uint64_t optional = peOffset + sizeof coff;

  uint8_t magic[2];
  if (!ReadAt(optional, magic, sizeof magic)) return false;
  uint32_t countOffset = 0;
  switch (Word(magic)) {
    case 0x10B: countOffset = 92; break;   // PE32
    case 0x20B: countOffset = 108; break;  // PE32+
    default: return false;
  }
  // NumberOfRvaAndSizes, then the data directories; the resource table is entry 2.
  const uint32_t needed = countOffset + 4 + 3 * 8;
  if (optionalSize < needed) return false;
  std::vector<uint8_t> header(needed);
  if (!ReadAt(optional, header.data(), header.size())) return false;
  if (Dword(header.data() + countOffset) <= 2) return false;
  resourceRva_ = Dword(header.data() + countOffset + 4 + 2 * 8);
  if (resourceRva_ == 0 || sectionCount == 0) return false;

  std::vector<uint8_t> table(sectionCount * kSectionHeaderSize);
  if (!ReadAt(optional + optionalSize, table.data(), table.size())) return false;
  sections_.resize(sectionCount);
  for (size_t i = 0; i < sectionCount; ++i) {
    const uint8_t* entry = table.data() + i * kSectionHeaderSize;
    sections_[i] = {Dword(entry + 12), Dword(entry + 8), Dword(entry + 16), Dword(entry + 20)};
  }
  return true;
}

bool PeImage::ReadAtRva(uint32_t rva, void* buffer, uint32_t size) const {
  for (const Section& s : sections_) {
    const uint64_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
    // Bytes past the section's raw data are zeros in memory and absent from the file; nothing
    // this reader looks for lives there in a sound file.
    const uint64_t inSection = rva - s.virtualAddress;
    if (inSection + size > s.rawSize) return false;
    return ReadAt(s.rawOffset + inSection, buffer, size);
  }
  return false;
}

// Offsets inside the resource directory count from the start of the resource table.
bool PeImage::ReadResource(uint32_t offset, void* buffer, uint32_t size) const {
  const uint64_t rva = static_cast<uint64_t>(resourceRva_) + offset;
  if (rva > UINT32_MAX) return false;
  return ReadAtRva(static_cast<uint32_t>(rva), buffer, size);
}

// The second field of the directory entry with ID `id`, or of the first entry when no ID is
// asked for. The walk has a fixed depth, so a directory that points back to itself ends it.
std::optional<uint32_t> PeImage::FindEntry(uint32_t directory, std::optional<uint32_t> id) const {
  uint8_t table[16];
  if (!ReadResource(directory, table, sizeof table)) return std::nullopt;
  const uint32_t named = Word(table + 12);
  const uint32_t ids = Word(table + 14);
  const uint32_t first = id ? named : 0;
  const uint32_t count = id ? ids : std::min<uint32_t>(named + ids, 1);
  if (count == 0) return std::nullopt;
  std::vector<uint8_t> entries(count * 8);
  if (!ReadResource(directory + 16 + first * 8, entries.data(), count * 8)) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries.data() + i * 8;
    if (!id || Dword(entry) == *id) return Dword(entry + 4);
  }
  return std::nullopt;
}

bool PeImage::FindVersionData(uint32_t& dataRva, uint32_t& dataSize) const {
  const auto type = FindEntry(0, kResourceTypeVersion);
  if (!type || (*type & kSubdirectory) == 0) return false;
  const auto name = FindEntry(*type & ~kSubdirectory, kVersionResourceName);
  if (!name || (*name & kSubdirectory) == 0) return false;
  const auto language = FindEntry(*name & ~kSubdirectory, std::nullopt);
  if (!language || (*language & kSubdirectory) != 0) return false;
  uint8_t data[16];  // DataRVA (an image RVA, not a resource offset), Size, CodePage, Reserved
  if (!ReadResource(*language, data, sizeof data)) return false;
  dataRva = Dword(data);
  dataSize = Dword(data + 4);
  return true;
}

}  // namespace

bool ReadPeFileVersion(uint64_t fileSize, const PeReadAt& readAt, uint16_t parts[4]) {
  PeImage image(fileSize, readAt);
  uint32_t dataRva = 0;
  uint32_t dataSize = 0;
  if (!image.ReadHeaders() || !image.FindVersionData(dataRva, dataSize)) return false;

  // VS_VERSIONINFO: wLength, wValueLength, wType, the key with its NUL, padding to four bytes,
  // then VS_FIXEDFILEINFO as its value.
  const uint32_t length = std::min(dataSize, kVersionPrefix);
  if (length < 6) return false;
  std::vector<uint8_t> block(length);
  if (!image.ReadAtRva(dataRva, block.data(), length)) return false;
  const uint32_t blockLength = std::min<uint32_t>(Word(block.data()), length);
  const uint16_t valueLength = Word(block.data() + 2);
  uint32_t pos = 6;
  while (pos + 2 <= blockLength && Word(block.data() + pos) != 0) pos += 2;
  pos = (pos + 2 + 3) & ~3u;
  if (valueLength < kFixedInfoSize || pos + kFixedInfoSize > blockLength) return false;
  const uint8_t* fixed = block.data() + pos;
  if (Dword(fixed) != kFixedInfoSignature) return false;
  const uint32_t versionMs = Dword(fixed + 8);
  const uint32_t versionLs = Dword(fixed + 12);
  parts[0] = static_cast<uint16_t>(versionMs >> 16);
  parts[1] = static_cast<uint16_t>(versionMs & 0xFFFF);
  parts[2] = static_cast<uint16_t>(versionLs >> 16);
  parts[3] = static_cast<uint16_t>(versionLs & 0xFFFF);
  return true;
}

bool ReadPeFileVersion(const std::string& bytes, uint16_t parts[4]) {
  const PeReadAt readAt = [&bytes](uint64_t offset, void* buffer, size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    std::memcpy(buffer, bytes.data() + offset, size);
    return true;
  };
  return ReadPeFileVersion(bytes.size(), readAt, parts);
}

}  // namespace platform
