// The console on Windows: the console API on a real console, plain writes when redirected.
#include <windows.h>

#include "util/errors.h"
#include "platform/console.h"

namespace platform {
namespace {

// Handles from GetStdHandle that OpenConsole sets; every output call below uses gOutput, and
// ReadKey uses gInput.
HANDLE gOutput = INVALID_HANDLE_VALUE;
HANDLE gInput = INVALID_HANDLE_VALUE;
bool gIsConsole = false;

}  // namespace

ConsoleState OpenConsole() {
  ConsoleState state;
  gInput = ::GetStdHandle(STD_INPUT_HANDLE);
  gOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Output counts as a console only when both calls succeed on it; a redirected handle (a file or
  // pipe) fails GetConsoleMode, so width and height keep the values ConsoleState starts with.
  gIsConsole = ::GetConsoleMode(gOutput, &mode) && ::GetConsoleScreenBufferInfo(gOutput, &info);
  state.outputIsConsole = gIsConsole;
  state.canQueryCursor = gIsConsole;
  if (gIsConsole) {
    state.width = info.dwSize.X;
    state.height = info.dwSize.Y;
  }
  return state;
}

// Resets gOutput after closing it, so a second call closes nothing.
void CloseConsole() {
  if (gOutput != INVALID_HANDLE_VALUE && gOutput != nullptr) ::CloseHandle(gOutput);
  gOutput = INVALID_HANDLE_VALUE;
}

void WriteOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile may write fewer bytes than asked, so the loop writes the rest until all are out; a
    // failed call ends the run with the system's error code in the text.
    if (!::WriteFile(gOutput, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      throw util::RunError("I/O error " + std::to_string(::GetLastError()) +
                           " writing to the console");
    }
    bytes.remove_prefix(written);
  }
}

std::string_view LineEnd() { return "\r\n"; }

bool OutputIsUtf8() { return false; }

bool CursorPosition(int16_t& x, int16_t& y) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(gOutput, &info)) return false;
  x = info.dwCursorPosition.X;
  y = info.dwCursorPosition.Y;
  return true;
}

void SetCursorPosition(int16_t x, int16_t y) { ::SetConsoleCursorPosition(gOutput, COORD{x, y}); }

void ClearConsole(uint8_t attribute) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(gOutput, &info)) return;
  // Row by row, so that a buffer of any height is cleared completely.
  for (SHORT row = 0; row < info.dwSize.Y; ++row) {
    DWORD done = 0;
    ::FillConsoleOutputCharacterA(gOutput, ' ', static_cast<DWORD>(info.dwSize.X), COORD{0, row},
                                  &done);
    ::FillConsoleOutputAttribute(gOutput, attribute, static_cast<DWORD>(info.dwSize.X),
                                 COORD{0, row}, &done);
  }
  ::SetConsoleCursorPosition(gOutput, COORD{0, 0});
}

void SetTextAttribute(uint8_t attribute) { ::SetConsoleTextAttribute(gOutput, attribute); }

void SetTitleText(const std::string& title) { ::SetConsoleTitleA(title.c_str()); }

// Waits for the next key press, skipping key releases and any other input event. Returns -1 when
// the input is not a console or reading fails; otherwise the character as 0 to 255, which is 0 for
// keys that have none.
int ReadKey() {
  DWORD mode = 0;
  if (!::GetConsoleMode(gInput, &mode)) return -1;
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputA(gInput, &record, 1, &read)) return -1;
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
      return static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
    }
  }
}

// CharToOemBuffA converts byte for byte, so a copy of the same length serves as the output buffer.
std::string OemFromAnsi(const std::string& text) {
  std::string result = text;
  ::CharToOemBuffA(text.data(), result.data(), static_cast<DWORD>(text.size()));
  return result;
}

}  // namespace platform
