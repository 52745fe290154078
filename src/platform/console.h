// The console the program writes to: standard output, cursor, colours, title and key input.
// When standard output is not a console or terminal the cursor and colour calls do nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct ConsoleState {
  bool outputIsConsole = false;  // standard output is a console (Windows) or terminal (Linux)
  bool canQueryCursor = false;   // CursorPosition asks the console itself
  int16_t width = 80;            // screen buffer size
  int16_t height = 25;
};

/// Looks at the standard handles; called once at start-up.
ConsoleState OpenConsole();

/// Closes the output handle at the end of the run.
void CloseConsole();

/// Writes bytes to standard output; throws util::RunError on an I/O error.
void WriteOutput(std::string_view bytes);

/// The line end written to the console ("\r\n" on Windows, "\n" elsewhere).
std::string_view LineEnd();

/// True when column counting should count UTF-8 characters instead of bytes.
bool OutputIsUtf8();

/// Cursor position, 0-based; false when the console cannot tell.
bool CursorPosition(int16_t& x, int16_t& y);

/// Moves the cursor to the 0-based cell (x, y).
void SetCursorPosition(int16_t x, int16_t y);

/// Fills the whole screen buffer with blanks in the attribute and moves the cursor home.
void ClearConsole(uint8_t attribute);

/// Sets the text attribute (Windows console colours: low nibble foreground, high background).
void SetTextAttribute(uint8_t attribute);

/// Sets the console window title.
void SetTitleText(const std::string& title);

/// Waits for a key press and returns its character (0 for keys without one). Returns -1 at once
/// when no key can ever arrive (input not a console or terminal, or at its end).
int ReadKey();

/// Converts text from the ANSI to the OEM code page (identity on Linux).
std::string OemFromAnsi(const std::string& text);

}  // namespace platform
