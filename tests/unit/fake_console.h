// A console for tests: either a screen buffer that behaves like a Windows console (cursor,
// attributes per cell, wrap and scroll), or a redirected stream that only records bytes.
#pragma once

#include <deque>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/report.h"
#include "console/screen.h"
#include "base/run_context.h"
#include "machine/real_machine.h"

namespace kestrun::testing {

class FakeConsole : public ConsoleDevice {
 public:
  struct Cell {
    char ch = ' ';
    uint8_t attribute = 7;
  };

  /// A console screen of the given size, or (`redirected`) a plain output stream.
  explicit FakeConsole(bool redirected = false, int16_t width = 80, int16_t height = 25)
      : redirected_(redirected),
        width_(width),
        height_(height),
        cells_(static_cast<size_t>(width) * static_cast<size_t>(height)) {}

  platform::ConsoleState Open() override {
    platform::ConsoleState state;
    state.outputIsConsole = !redirected_;
    state.canQueryCursor = !redirected_;
    state.width = width_;
    state.height = height_;
    return state;
  }
  void Close() override {}
  void Write(std::string_view bytes) override {
    ++writes_;
    stream_.append(bytes);
    for (char c : bytes) Put(c);
  }
  std::string_view LineEnd() override { return "\r\n"; }
  bool CountsUtf8() override { return false; }
  bool CursorPosition(int16_t& x, int16_t& y) override {
    if (redirected_) return false;
    x = x_;
    y = y_;
    return true;
  }
  void SetCursorPosition(int16_t x, int16_t y) override {
    x_ = x;
    y_ = y;
  }
  void Clear(uint8_t attribute) override {
    for (Cell& cell : cells_) cell = Cell{' ', attribute};
    x_ = y_ = 0;
  }
  void SetTextAttribute(uint8_t attribute) override {
    attribute_ = attribute;
    attributeChanges_.push_back(attribute);
  }
  void SetTitle(const std::string& title) override { title_ = title; }
  int ReadKey() override {
    ++keyWaits_;
    if (keys_.empty()) return -1;
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }

  /// Row `y` (0-based) of the screen without trailing blanks.
  std::string Row(int16_t y) const {
    std::string row;
    for (int16_t x = 0; x < width_; ++x) row += At(x, y).ch;
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
  const Cell& At(int16_t x, int16_t y) const {
    return cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  }
  /// Everything written, line ends as written.
  const std::string& Stream() const { return stream_; }
  const std::string& Title() const { return title_; }
  int KeyWaits() const { return keyWaits_; }
  /// The writes made so far.
  int Writes() const { return writes_; }
  void QueueKey(int key) { keys_.push_back(key); }
  int16_t CursorX() const { return x_; }
  int16_t CursorY() const { return y_; }
  uint8_t Attribute() const { return attribute_; }

 private:
  void Put(char c) {
    if (redirected_) return;
    if (c == '\r') {
      x_ = 0;
      return;
    }
    if (c == '\n') {
      NewLine();
      return;
    }
    Cell& cell =
        cells_[static_cast<size_t>(y_) * static_cast<size_t>(width_) + static_cast<size_t>(x_)];
    cell.ch = c;
    cell.attribute = attribute_;
    if (++x_ >= width_) {
      x_ = 0;
      NewLine();
    }
  }
  void NewLine() {
    x_ = 0;
    if (y_ + 1 < height_) {
      ++y_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + width_);
    cells_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_),
                  Cell{' ', attribute_});
  }

  bool redirected_;
  int16_t width_, height_;
  std::vector<Cell> cells_;
  int16_t x_ = 0, y_ = 0;
  uint8_t attribute_ = 7;
  std::string stream_;
  std::string title_;
  std::deque<int> keys_;
  std::vector<uint8_t> attributeChanges_;
  int keyWaits_ = 0;
  int writes_ = 0;
};

/// A transcript's lines without empty lines and key prompts; a marker reads " [OK]" or
/// " [FAILED]" right after the text before it, also when a long label pushed it to the next line.
inline std::vector<std::string> TranscriptLines(const std::string& stream) {
  static const std::regex kOk(" *\\[  OK  \\]"), kFailed(" *\\[ FAILED \\]");
  const std::string text =
      std::regex_replace(std::regex_replace(stream, kOk, " [OK]"), kFailed, " [FAILED]");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "Press any key to continue...") continue;
    if (line.rfind(" [", 0) == 0 && !lines.empty()) {
      lines.back() += line;
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

/// A fresh run record over the real machine, as the driver makes one.
inline RunContext NewRunRecord() {
  RunContext ctx;
  ctx.Disk = std::make_unique<RealMachine>();
  return ctx;
}

/// Installs a fake console for the lifetime of a test, beside a fresh run record.
class ConsoleFixture {
 public:
  explicit ConsoleFixture(bool redirected = false, int16_t width = 80, int16_t height = 25)
      : console(redirected, width, height) {
    UseConsoleDevice(&console);
    InitScreen();
    BeginReport(true);
    ctx = NewRunRecord();
  }
  ~ConsoleFixture() {
    Flush();
    UseConsoleDevice(nullptr);
  }
  FakeConsole console;
  RunContext ctx;
};

}  // namespace kestrun::testing
