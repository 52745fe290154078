// A file held open with an exclusive lock, as another program that opened it without sharing
// holds it: the tests use it to meet files in use.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// Holds the file at `path` open and locked until destroyed; Held() tells whether that worked.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  /// True when the file is open and locked.
  bool Held() const;

 private:
  intptr_t handle_;
};

}  // namespace platform
