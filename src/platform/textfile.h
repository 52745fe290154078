// Text files of Text items: read line by line from the start, then appended to. A failed read
// or write ends the run: it throws util::RunError with the run-time error's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TextFile {
 public:
  TextFile() = default;
  /// Closes the file; errors are ignored.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  /// Opens an existing file for reading, or creates it empty when there is none. Returns 0 or
  /// the Windows error code (3 when the folder is missing, 5 for a folder).
  uint32_t Open(const std::string& path);

  /// Reads the next line without its line end: a line ends at LF, and every CR is dropped (the
  /// one of CR LF and a lone one alike); Ctrl-Z is ordinary text. False at the end of the
  /// file, where a final line end is not followed by an empty line. Lines may be of any
  /// length; the file is read in chunks.
  bool ReadLine(std::string& line);

  /// Closes the file and opens it again for adding text at its end ("File access denied" for
  /// a read-only file).
  void ReopenForAppend();

  /// Writes bytes at the end of the file, unbuffered: the system has them after each call.
  void Append(std::string_view bytes);

  /// Makes the system write the appended data to disk; nothing to do when nothing was appended
  /// since the last time.
  void Flush();

  /// Closes the file, first making the system write appended data to disk (errors ignored);
  /// nothing happens when it is not open.
  void Close();

 private:
  // Forgets the previous file and starts reading `path` from its beginning.
  void StartReading(const std::string& path);
  // Backend: reads up to `size` bytes at the read position; 0 at the end of the file.
  size_t ReadChunk(char* buffer, size_t size);

  std::string path_;
  std::intptr_t handle_ = -1;  // a file descriptor or a HANDLE; -1 when closed
  std::string buffer_;         // read-ahead; bytes [begin_, buffer_.size()) are unread
  size_t begin_ = 0;
  bool endOfFile_ = false;
  bool unsynced_ = false;  // appended data the disk may not have yet
};

/// The run-time error text of a failed read or write with a Windows error code: "File access
/// denied" for 5, "Disk full" for 39 and 112, "File not found" for 2, else "I/O error %d".
std::string TextFileErrorText(uint32_t code);

}  // namespace platform
