// The console screen unit: the output stream, cursor, colours, title and the key wait. Text is
// buffered until it is flushed; every cursor or colour operation flushes first, so text always
// takes the colour that was current when it was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace kestrun {

/// The console operations the screen unit stands on. The real console is used unless a test
/// installs another device.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  virtual platform::ConsoleState Open() = 0;
  virtual void Close() = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual std::string_view LineEnd() = 0;
  virtual bool CountsUtf8() = 0;
  virtual bool CursorPosition(int16_t& x, int16_t& y) = 0;
  virtual void SetCursorPosition(int16_t x, int16_t y) = 0;
  virtual void Clear(uint8_t attribute) = 0;
  virtual void SetTextAttribute(uint8_t attribute) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual int ReadKey() = 0;
};

/// Installs a device for the following InitScreen (nullptr: the real console).
void UseConsoleDevice(ConsoleDevice* device);

/// Start-up: reads the screen size, sets grey on black and clears the window.
void InitScreen();
/// Shutdown after the last output: flushes and closes the output.
void DoneScreen();

void ClearWindow();
/// Moves the cursor to the 1-based cell; a position outside the window is ignored. When output
/// is not a console, moving right writes blanks and moving down writes line ends.
void MoveCursor(int16_t column, int16_t row);
/// The cursor's cell; a counted cursor is worked out without writing the buffered text.
int16_t CursorColumn();
int16_t CursorRow();
/// False when the output is a file or a pipe.
bool OutputIsConsole();
uint8_t CurrentAttribute();
void SetAttribute(uint8_t attribute);
/// Changes the foreground colour and keeps the background.
void SetForeground(uint8_t colour);
void ScreenSize(int16_t& width, int16_t& height);
void SetTitle(const std::string& title);
/// Waits for a key press; returns its character, 0 for keys without one or when no key can
/// ever arrive.
char WaitKey();

/// Appends text to the output buffer; "\n" in it becomes the console's line end.
void Write(std::string_view text);
/// Hands the buffered text to the console.
void Flush();
/// Writes a line end and flushes.
void WriteLineEnd();
/// While output that is not a console is gathered, Flush keeps the text (up to a limit) for one
/// write when the gathering ends; a console shows everything at once as before.
void GatherOutput(bool gather);
/// Hands the buffered text to the output, also while it is gathered.
void FlushGathered();
/// The line end of the output ("\r\n" on Windows).
std::string_view LineEndText();

/// On a console: shows `text` at `column` of the cursor's row and puts the cursor back where it
/// was, outside the transcript (a passing display such as a download's progress, which a later
/// write at that column replaces). Nothing on an output that is not a console.
void ShowInPassing(int16_t column, std::string_view text);

/// Adds `line` and a line end to the transcript only (the run log), not to the output; the
/// transcript must stand at the start of a line.
void NoteInTranscript(std::string_view line);

/// Everything written since InitScreen as it reads on a redirected output: without colours,
/// each marker after blanks at its column (below its label when the label reaches it).
const std::string& Transcript();

}  // namespace kestrun
