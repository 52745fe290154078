// The console screen unit. On a Windows console the cursor is asked of the console; elsewhere
// the unit counts what it wrote, which is exact because it clears the screen at start-up.
#include "console/screen.h"

#include "platform/console.h"

namespace kestrun {
namespace {

class RealConsole final : public ConsoleDevice {
 public:
  platform::ConsoleState Open() override { return platform::OpenConsole(); }
  void Close() override { platform::CloseConsole(); }
  void Write(std::string_view bytes) override { platform::WriteOutput(bytes); }
  std::string_view LineEnd() override { return platform::LineEnd(); }
  bool CountsUtf8() override { return platform::OutputIsUtf8(); }
  bool CursorPosition(int16_t& x, int16_t& y) override { return platform::CursorPosition(x, y); }
  void SetCursorPosition(int16_t x, int16_t y) override { platform::SetCursorPosition(x, y); }
  void Clear(uint8_t attribute) override { platform::ClearConsole(attribute); }
  void SetTextAttribute(uint8_t attribute) override { platform::SetTextAttribute(attribute); }
  void SetTitle(const std::string& title) override { platform::SetTitleText(title); }
  int ReadKey() override { return platform::ReadKey(); }
};

// A redirected output has no screen: its "window" is as tall as the coordinates allow, so the
// marker never needs the last-row scroll.
constexpr int16_t kUnboundedHeight = 0x7FFF;

struct ScreenState {
  ConsoleDevice* device = nullptr;
  platform::ConsoleState console;
  int16_t width = 80, height = 25;
  uint8_t attribute = 7;
  std::string buffer;
  // Counted cursor, 1-based, used when the console cannot be asked.
  int16_t column = 1, row = 1;
  // The output as a redirected stream would hold it, and the column it ends in.
  std::string transcript;
  int32_t transcriptColumn = 1;
  bool gathering = false;  // output that is not a console is written when the gathering ends
  // The counted cursor once the buffered text is written, kept as text is buffered so that
  // asking for it does not read the whole buffer of a gathered item again.
  int16_t bufferedColumn = 1, bufferedRow = 1;
};

// Gathered text beyond this is written at once, so that an item of many lines needs no more
// memory than this.
constexpr size_t kGatherLimit = size_t{1} << 16;

RealConsole gRealConsole;
ConsoleDevice* gNextDevice = nullptr;
ScreenState gScreen;

ConsoleDevice& Device() {
  if (gScreen.device == nullptr) gScreen.device = &gRealConsole;
  return *gScreen.device;
}

// Moves a counted cursor over bytes as the output shows them.
void Track(std::string_view bytes, int16_t& column, int16_t& row) {
  const bool utf8 = Device().CountsUtf8();
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      column = 1;
      if (row < gScreen.height) ++row;
    } else if (c == '\r') {
      column = 1;
    } else if (!utf8 || (c & 0xC0) != 0x80) {
      if (gScreen.console.outputIsConsole && column > gScreen.width) {
        column = 1;
        if (row < gScreen.height) ++row;
      }
      ++column;
    }
  }
}

bool CountsCursor() { return !gScreen.console.canQueryCursor; }

// Where the counted cursor will be once the buffered text is written; asking writes nothing,
// so a label and the marker after it can go out together.
void CountedPosition(int16_t& column, int16_t& row) {
  const bool buffered = !gScreen.buffer.empty();
  column = buffered ? gScreen.bufferedColumn : gScreen.column;
  row = buffered ? gScreen.bufferedRow : gScreen.row;
}

// Adds bytes to the buffer and moves the counted cursor of the buffered text past them.
void Buffer(std::string_view bytes) {
  if (gScreen.buffer.empty()) {
    gScreen.bufferedColumn = gScreen.column;
    gScreen.bufferedRow = gScreen.row;
  }
  Track(bytes, gScreen.bufferedColumn, gScreen.bufferedRow);
  gScreen.buffer.append(bytes);
}

void Transcribe(std::string_view bytes) {
  const bool utf8 = Device().CountsUtf8();
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r') {
      gScreen.transcriptColumn = 1;
    } else if (!utf8 || (c & 0xC0) != 0x80) {
      ++gScreen.transcriptColumn;
    }
  }
  gScreen.transcript.append(bytes);
}

// A cursor move as a redirected output writes it: line ends for the rows down, then blanks from
// the column the text stands at (the first after a line end) up to the new column.
std::string MoveFill(int32_t fromColumn, int32_t rowsDown, int32_t column) {
  std::string fill;
  for (int32_t r = 0; r < rowsDown; ++r) fill += Device().LineEnd();
  const int32_t from = rowsDown > 0 ? 1 : fromColumn;
  if (column > from) fill.append(static_cast<size_t>(column - from), ' ');
  return fill;
}

// The transcript of a console's cursor move. A redirected output cannot go back, so a column
// behind the text already on the line goes to the next line, where a redirected run would have
// placed it.
void TranscribeMove(int16_t column, int16_t rowsDown) {
  if (rowsDown == 0 && column < gScreen.transcriptColumn) rowsDown = 1;
  Transcribe(MoveFill(gScreen.transcriptColumn, rowsDown, column));
}

}  // namespace

void UseConsoleDevice(ConsoleDevice* device) { gNextDevice = device; }

void InitScreen() {
  gScreen = ScreenState{};
  gScreen.device = gNextDevice != nullptr ? gNextDevice : &gRealConsole;
  gScreen.console = Device().Open();
  if (gScreen.console.outputIsConsole) {
    gScreen.width = gScreen.console.width;
    gScreen.height = gScreen.console.height;
  } else {
    gScreen.width = kUnboundedHeight;
    gScreen.height = kUnboundedHeight;
  }
  SetAttribute(7);
  ClearWindow();
}

void DoneScreen() {
  FlushGathered();
  Device().Close();
}

void ClearWindow() {
  Flush();
  if (!gScreen.console.outputIsConsole) return;
  Device().Clear(gScreen.attribute);
  gScreen.column = 1;
  gScreen.row = 1;
}

void MoveCursor(int16_t column, int16_t row) {
  if (column < 1 || column > gScreen.width || row < 1 || row > gScreen.height) return;
  if (gScreen.console.outputIsConsole) {
    Flush();
    const int16_t fromRow = CursorRow();
    TranscribeMove(column, static_cast<int16_t>(row > fromRow ? row - fromRow : 0));
    Device().SetCursorPosition(static_cast<int16_t>(column - 1), static_cast<int16_t>(row - 1));
    gScreen.column = column;
    gScreen.row = row;
    return;
  }
  // A log cannot move back: only forward moves are written out, with the text that follows
  // (the transcript takes them as written).
  int16_t atColumn = 0, atRow = 0;
  CountedPosition(atColumn, atRow);
  Buffer(MoveFill(atColumn, row > atRow ? row - atRow : 0, column));
}

int16_t CursorColumn() {
  int16_t x = 0, y = 0;
  if (!CountsCursor()) {
    Flush();
    if (Device().CursorPosition(x, y)) return static_cast<int16_t>(x + 1);
  }
  CountedPosition(x, y);
  return x;
}

int16_t CursorRow() {
  int16_t x = 0, y = 0;
  if (!CountsCursor()) {
    Flush();
    if (Device().CursorPosition(x, y)) return static_cast<int16_t>(y + 1);
  }
  CountedPosition(x, y);
  return y;
}

bool OutputIsConsole() { return gScreen.console.outputIsConsole; }

uint8_t CurrentAttribute() { return gScreen.attribute; }

void SetAttribute(uint8_t attribute) {
  // Only a console shows colours: elsewhere the text before and after stays in one write.
  if (gScreen.console.outputIsConsole) {
    Flush();
    Device().SetTextAttribute(attribute);
  }
  gScreen.attribute = attribute;
}

void SetForeground(uint8_t colour) {
  SetAttribute(static_cast<uint8_t>((gScreen.attribute & 0xF0) | (colour & 0x0F)));
}

void ScreenSize(int16_t& width, int16_t& height) {
  width = gScreen.width;
  height = gScreen.height;
}

void SetTitle(const std::string& title) { Device().SetTitle(title); }

char WaitKey() {
  FlushGathered();
  // A prompt written to a log or pipe cannot be seen: nobody would know to press a key.
  if (!gScreen.console.outputIsConsole) return '\0';
  const int key = Device().ReadKey();
  return key < 0 ? '\0' : static_cast<char>(key);
}

void Write(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    size_t end = i;
    if (end > start && text[end - 1] == '\r') --end;
    Buffer(text.substr(start, end - start));
    Buffer(Device().LineEnd());
    start = i + 1;
  }
  Buffer(text.substr(start));
}

void Flush() {
  if (gScreen.gathering && !gScreen.console.outputIsConsole && gScreen.buffer.size() < kGatherLimit)
    return;
  FlushGathered();
}

void FlushGathered() {
  if (gScreen.buffer.empty()) return;
  std::string pending;
  pending.swap(gScreen.buffer);
  Track(pending, gScreen.column, gScreen.row);
  Transcribe(pending);
  Device().Write(pending);
}

void WriteLineEnd() {
  Buffer(Device().LineEnd());
  Flush();
}

void GatherOutput(bool gather) { gScreen.gathering = gather; }

std::string_view LineEndText() { return Device().LineEnd(); }

void ShowInPassing(int16_t column, std::string_view text) {
  if (!gScreen.console.outputIsConsole) return;
  FlushGathered();
  int16_t x = 0, y = 0;
  if (!Device().CursorPosition(x, y)) return;
  Device().SetCursorPosition(static_cast<int16_t>(column - 1), y);
  Device().Write(text);
  Device().SetCursorPosition(x, y);
}

void NoteInTranscript(std::string_view line) {
  // What was written before goes into the transcript first.
  Flush();
  Transcribe(line);
  Transcribe(Device().LineEnd());
}

const std::string& Transcript() { return gScreen.transcript; }

}  // namespace kestrun
