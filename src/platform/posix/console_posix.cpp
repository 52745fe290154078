// The console on Linux: a terminal driven with ANSI sequences, or a plain redirected stream.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/errors.h"
#include "platform/console.h"

namespace platform {
namespace {

bool gOutputIsTerminal = false;

// Windows console colours in the order of their numbers, as ANSI colour indexes.
constexpr int kAnsiOfWindows[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void WriteRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw util::RunError(std::string("I/O error ") + std::to_string(errno) +
                           " writing to the console");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void WriteSequence(const std::string& sequence) {
  if (gOutputIsTerminal) WriteRaw(sequence);
}

}  // namespace

ConsoleState OpenConsole() {
  // A reader that went away (a pipe into `head`) is an output error like any other: the write
  // fails with EPIPE and the run ends through its error path instead of being killed.
  ::signal(SIGPIPE, SIG_IGN);
  ConsoleState state;
  gOutputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  state.outputIsConsole = gOutputIsTerminal;
  state.canQueryCursor = false;
  winsize size{};
  if (gOutputIsTerminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    state.width = static_cast<int16_t>(size.ws_col);
    state.height = static_cast<int16_t>(size.ws_row);
  }
  return state;
}

void CloseConsole() {
  if (gOutputIsTerminal) WriteRaw("\033[0m");
}

void WriteOutput(std::string_view bytes) { WriteRaw(bytes); }

std::string_view LineEnd() { return "\n"; }

bool OutputIsUtf8() { return true; }

bool CursorPosition(int16_t&, int16_t&) { return false; }

void SetCursorPosition(int16_t x, int16_t y) {
  WriteSequence("\033[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H");
}

void SetTextAttribute(uint8_t attribute) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x0F;
  std::string seq = "\033[0;";
  seq += std::to_string((fg & 8) ? 90 + kAnsiOfWindows[fg & 7] : 30 + kAnsiOfWindows[fg & 7]);
  seq += ";";
  seq += std::to_string((bg & 8) ? 100 + kAnsiOfWindows[bg & 7] : 40 + kAnsiOfWindows[bg & 7]);
  seq += "m";
  WriteSequence(seq);
}

void ClearConsole(uint8_t attribute) {
  SetTextAttribute(attribute);
  WriteSequence("\033[3J\033[2J\033[H");
}

void SetTitleText(const std::string& title) {
  if (gOutputIsTerminal) WriteRaw("\033]0;" + title + "\007");
}

int ReadKey() {
  if (::isatty(STDIN_FILENO) != 1) return -1;
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char c = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
  int result = n == 1 ? c : -1;
  if (n == 1 && c == 0x1B) {
    // A function or cursor key arrives as an escape sequence: swallow the rest of it.
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    unsigned char rest[16];
    while (::poll(&pfd, 1, 30) == 1 && ::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    result = 0;
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return result;
}

std::string OemFromAnsi(const std::string& text) { return text; }

}  // namespace platform
