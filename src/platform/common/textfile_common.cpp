// Text files of Text items: the line reading and the error texts shared by both backends.
#include <cstring>

#include "platform/textfile.h"

namespace platform {

void TextFile::StartReading(const std::string& path) {
  Close();
  path_ = path;
  buffer_.clear();
  begin_ = 0;
  endOfFile_ = false;
}

namespace {

constexpr size_t kChunkSize = 64 * 1024;

// Appends the bytes of [begin, end) without their CR characters.
void AppendWithoutCr(std::string& line, const char* begin, const char* end) {
  while (begin < end) {
    const void* cr = std::memchr(begin, '\r', static_cast<size_t>(end - begin));
    const char* stop = cr == nullptr ? end : static_cast<const char*>(cr);
    line.append(begin, stop);
    begin = stop == end ? end : stop + 1;
  }
}

}  // namespace

bool TextFile::ReadLine(std::string& line) {
  line.clear();
  bool any = false;  // a byte of this line was seen, so there is a line even without LF
  for (;;) {
    if (begin_ == buffer_.size()) {
      if (endOfFile_) return any;
      buffer_.resize(kChunkSize);
      const size_t got = ReadChunk(buffer_.data(), buffer_.size());
      buffer_.resize(got);
      begin_ = 0;
      if (got == 0) {
        endOfFile_ = true;
        return any;
      }
    }
    any = true;
    const char* data = buffer_.data();
    const void* lf = std::memchr(data + begin_, '\n', buffer_.size() - begin_);
    const size_t stop = lf == nullptr ? buffer_.size() : static_cast<const char*>(lf) - data;
    AppendWithoutCr(line, data + begin_, data + stop);
    if (lf != nullptr) {
      begin_ = stop + 1;
      return true;
    }
    begin_ = buffer_.size();
  }
}

std::string TextFileErrorText(uint32_t code) {
  switch (code) {
    case 2: return "File not found";
    case 5: return "File access denied";
    case 39:
    case 112: return "Disk full";
    default: return "I/O error " + std::to_string(code);
  }
}

}  // namespace platform
