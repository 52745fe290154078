// The stand-in database engine: configuration file, aliases and cursors of one session.
#include "engine.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "host.h"

namespace bdestandin {
namespace {

// Holds the one engine session of a process: StartEngine reads and parses the configuration file
// into gSession, the alias calls change that copy in memory, and SaveConfig writes it back through
// the host's file replacement, so changes stay pending until a save and StopEngine drops them
// together with every open cursor. The session calls first check that a start has succeeded. The
// text form has comment lines starting with ';', a [Drivers] section of plain names and an
// [Aliases] section of name=type;params lines whose fields are percent-escaped, so any character
// survives a save and a reload.
struct Cursor {
  // A copy of the aliases taken when the cursor opens, so adds and deletes made later do not shift
  // a listing in progress.
  std::vector<Alias> Records;
  // Index of the record the next fetch returns; once it reaches Records.size(), each further fetch
  // answers kEndOfList.
  size_t Next = 0;
};

struct Session {
  // Set only after the configuration has been read and parsed; every session call checks it.
  bool Started = false;
  // Where the configuration came from; SaveConfig writes here when no file is named.
  std::string ConfigPath;
  Config Data;
  // The session owns each cursor and hands out its raw pointer as the handle, which stays valid
  // until CloseAliasList or StopEngine frees it.
  std::vector<std::unique_ptr<Cursor>> Cursors;
};

// StopEngine resets this to a default Session.
Session gSession;

// Only A to Z are folded, so bytes outside ASCII compare exactly and the result does not depend on
// the C locale.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Sizes are compared first so std::equal never reads past the shorter name; "Shop" and "shop"
// match, "Shop" and "Shops" do not.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// Alias names, like driver types, are told apart without regard to ASCII letter case.
std::vector<Alias>::iterator FindAlias(std::string_view name) {
  return std::find_if(gSession.Data.Aliases.begin(), gSession.Data.Aliases.end(),
                      [&](const Alias& alias) { return SameName(alias.Name, name); });
}

// The driver's name as the configuration spells it; empty when the engine does not know it.
std::string KnownDriver(std::string_view type) {
  // An empty type means the standard driver, and any spelling of it is stored as kStandardDriver,
  // so "standard" becomes "STANDARD".
  if (type.empty() || SameName(type, kStandardDriver)) return kStandardDriver;
  // Configured drivers match in any letter case but come back as written: with PARADOX configured,
  // "paradox" yields "PARADOX".
  for (const std::string& driver : gSession.Data.Drivers) {
    if (SameName(driver, type)) return driver;
  }
  return std::string();
}

// Length counts bytes: 31 passes and 32 gives kAliasNameTooLong, which keeps the name and its
// terminator inside the 32-byte record field.
uint16_t CheckAliasName(std::string_view name) {
  if (name.empty()) return kAliasNameEmpty;
  if (name.size() > kMaxAliasName) return kAliasNameTooLong;
  return kOk;
}

// Characters that could not be written plainly become "%" and two hexadecimal digits: control
// characters, "%" itself and the separators that would end the field.
std::string Escape(std::string_view text, std::string_view separators) {
  // Each escaped byte becomes two uppercase digits from its high and low nibble, so a tab (0x09)
  // turns into "%09".
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (char ch : text) {
    // The cast keeps bytes above 0x7F from comparing as negative and being escaped as control
    // characters; they pass through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '%' || separators.find(ch) != std::string_view::npos) {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 0x0F];
    } else {
      result += ch;
    }
  }
  return result;
}

// Accepts both letter cases although Escape writes only uppercase; -1 marks a non-digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A "%" without two hexadecimal digits after it makes the whole field damaged rather than being
// kept literally.
bool Unescape(std::string_view text, std::string& result) {
  result.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "%4" at the end, i + 2 equals the size and the
    // line is refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// The first "=" ends the name and the first ";" after it ends the type, so parameters may hold
// more of both: "A=STANDARD;x;y" gives name "A", type "STANDARD", params "x;y".
bool ParseAliasLine(std::string_view line, Alias& alias) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const size_t semicolon = line.find(';', equals + 1);
  if (semicolon == std::string_view::npos) return false;
  return Unescape(line.substr(0, equals), alias.Name) &&
         Unescape(line.substr(equals + 1, semicolon - equals - 1), alias.Type) &&
         Unescape(line.substr(semicolon + 1), alias.Params);
}

// Copies at most size - 1 bytes and writes no terminator; the caller's zero fill supplies it, and
// longer text is cut, so params beyond 259 bytes are truncated.
void CopyField(unsigned char* field, size_t size, const std::string& text) {
  std::copy_n(text.begin(), std::min(text.size(), size - 1), field);
}

}  // namespace

// Covers kOk and kEndOfList as well as the codes from 9001 on; DbiGetErrorString turns nullptr
// into kUnknownCode.
const char* ErrorText(uint16_t code) {
  switch (code) {
    case kOk: return "No error.";
    case kEndOfList: return "At the end of the list.";
    case kNotInitialized: return "The engine is not initialized.";
    case kAlreadyInitialized: return "The engine is already initialized.";
    case kVersionMismatch: return "The engine does not support this interface version.";
    case kConfigMissing: return "The engine configuration file cannot be opened.";
    case kConfigDamaged: return "The engine configuration file is damaged.";
    case kConfigReadOnly: return "The engine configuration file is read-only.";
    case kConfigWriteFailed: return "The engine configuration file cannot be written.";
    case kAliasExists: return "The alias already exists.";
    case kAliasNotFound: return "The alias does not exist.";
    case kAliasNameEmpty: return "The alias name is empty.";
    case kAliasNameTooLong: return "The alias name is longer than 31 characters.";
    case kUnknownDriver: return "The driver type is not known.";
    case kInvalidCursor: return "The cursor is not valid.";
    case kMissingArgument: return "A required argument is missing.";
    case kUnknownCode: return "The error code is not known.";
    default: return nullptr;
  }
}

bool ParseConfig(std::string_view text, Config& config) {
  // Starts from an empty Config so nothing from an earlier use of the object survives.
  config = Config{};
  enum class Part { kNone, kDrivers, kAliases } part = Part::kNone;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // Drops the carriage return of CRLF line ends before any comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with ';' are skipped anywhere, including before the first
    // header.
    if (line.empty() || line[0] == ';') continue;
    if (line == "[Drivers]") {
      part = Part::kDrivers;
    } else if (line == "[Aliases]") {
      part = Part::kAliases;
    } else if (part == Part::kDrivers && line[0] != '[') {
      config.Drivers.push_back(line);
    } else if (part == Part::kAliases) {
      Alias alias;
      if (!ParseAliasLine(line, alias) || CheckAliasName(alias.Name) != kOk) return false;
      const bool duplicate =
          std::any_of(config.Aliases.begin(), config.Aliases.end(),
                      [&](const Alias& other) { return SameName(other.Name, alias.Name); });
      // Names differing only in letter case count as duplicates, as FindAlias could not tell them
      // apart.
      if (duplicate) return false;
      config.Aliases.push_back(alias);
    } else {
      return false;
    }
  }
  return true;
}

std::string FormatConfig(const Config& config) {
  std::string text =
      "; Configuration of the stand-in database engine.\n"
      "; [Drivers]: the driver types it knows besides STANDARD, one a line.\n"
      "; [Aliases]: name=driver type;parameters, one alias a line; \"%\" and two hexadecimal\n"
      "; digits stand for a character that cannot be written plainly.\n"
      "[Drivers]\n";
  for (const std::string& driver : config.Drivers) text += driver + "\n";
  text += "[Aliases]\n";
  for (const Alias& alias : config.Aliases) {
    // Aliases added with persistent false live only in this session and are left out of every
    // save.
    if (!alias.Persistent) continue;
    // Names also escape '[' and, through Escape's rule, a leading ';', so no alias line can read
    // back as a header or a comment; the type needs only ';' escaped, and params nothing extra,
    // since everything after that ';' belongs to them.
    text += Escape(alias.Name, "=;[") + "=" + Escape(alias.Type, ";") + ";" +
            Escape(alias.Params, "") + "\n";
  }
  return text;
}

uint16_t StartEngine(uint16_t version, const std::string& configPath) {
  // A second start is refused; the running session and its pending changes stay as they are.
  if (gSession.Started) return kAlreadyInitialized;
  if (version != kInterfaceVersion) return kVersionMismatch;
  std::ifstream file(configPath, std::ios::binary);
  if (!file) return kConfigMissing;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // A read error after opening counts as a missing file too.
  if (file.bad()) return kConfigMissing;
  Config config;
  if (!ParseConfig(text, config)) return kConfigDamaged;
  // The session changes only after a successful parse, so any failure leaves the engine unstarted
  // and a later start can try again.
  gSession.Data = std::move(config);
  gSession.ConfigPath = configPath;
  gSession.Started = true;
  return kOk;
}

uint16_t StopEngine() {
  if (!gSession.Started) return kNotInitialized;
  // Resetting the whole session frees every cursor, drops unsaved alias changes and clears
  // Started.
  gSession = Session{};
  return kOk;
}

uint16_t OpenAliasList(void** cursor) {
  if (!gSession.Started) return kNotInitialized;
  if (cursor == nullptr) return kMissingArgument;
  auto list = std::make_unique<Cursor>();
  list->Records = gSession.Data.Aliases;
  *cursor = list.get();
  // The session keeps ownership; the caller holds only the raw pointer as a handle.
  gSession.Cursors.push_back(std::move(list));
  return kOk;
}

uint16_t NextAliasRecord(void* cursor, unsigned char* record) {
  if (!gSession.Started) return kNotInitialized;
  if (record == nullptr) return kMissingArgument;
  // The handle is only compared with owned cursors, never dereferenced first, so a closed or
  // foreign pointer gets kInvalidCursor.
  const auto it = std::find_if(gSession.Cursors.begin(), gSession.Cursors.end(),
                               [&](const auto& open) { return open.get() == cursor; });
  if (it == gSession.Cursors.end()) return kInvalidCursor;
  Cursor& list = **it;
  // At the end the position stays put, so repeated calls keep returning kEndOfList.
  if (list.Next >= list.Records.size()) return kEndOfList;
  const Alias& alias = list.Records[list.Next++];
  // Zeroing all kRecordSize bytes gives each field its terminator and clears the previous record;
  // nothing beyond kRecordSize is written.
  std::fill_n(record, kRecordSize, 0);
  CopyField(record, kRecordNameSize, alias.Name);
  CopyField(record + kRecordNameSize, kRecordTypeSize, alias.Type);
  CopyField(record + kRecordNameSize + kRecordTypeSize, kRecordParamsSize, alias.Params);
  return kOk;
}

uint16_t CloseAliasList(void** cursor) {
  if (!gSession.Started) return kNotInitialized;
  if (cursor == nullptr) return kMissingArgument;
  const auto it = std::find_if(gSession.Cursors.begin(), gSession.Cursors.end(),
                               [&](const auto& open) { return open.get() == *cursor; });
  if (it == gSession.Cursors.end()) return kInvalidCursor;
  // Erasing destroys the cursor, so the caller's handle is cleared as well.
  gSession.Cursors.erase(it);
  *cursor = nullptr;
  return kOk;
}

uint16_t AddAlias(const char* name, const char* type, const char* params, bool persistent) {
  if (!gSession.Started) return kNotInitialized;
  if (name == nullptr) return kMissingArgument;
  if (const uint16_t code = CheckAliasName(name); code != kOk) return code;
  // Found without regard to letter case, so "dbdemos" clashes with DBDEMOS.
  if (FindAlias(name) != gSession.Data.Aliases.end()) return kAliasExists;
  const std::string driver = KnownDriver(type == nullptr ? "" : type);
  if (driver.empty()) return kUnknownDriver;
  // The stored type is the configuration's spelling from KnownDriver; a null params becomes empty.
  gSession.Data.Aliases.push_back(
      Alias{name, driver, params == nullptr ? std::string() : params, persistent});
  return kOk;
}

uint16_t DeleteAlias(const char* name) {
  if (!gSession.Started) return kNotInitialized;
  if (name == nullptr) return kMissingArgument;
  const auto it = FindAlias(name);
  if (it == gSession.Data.Aliases.end()) return kAliasNotFound;
  // Open cursors still list the deleted alias from their own copy.
  gSession.Data.Aliases.erase(it);
  return kOk;
}

uint16_t SaveConfig(const char* file) {
  if (!gSession.Started) return kNotInitialized;
  // A named file is written without changing ConfigPath, so later saves without a name still go to
  // the session's own file.
  const std::string target = file != nullptr ? file : gSession.ConfigPath;
  // A read-only target is reported before anything is written, so it is left untouched.
  if (IsReadOnlyFile(target)) return kConfigReadOnly;
  if (!ReplaceFileContents(target, FormatConfig(gSession.Data))) return kConfigWriteFailed;
  return kOk;
}

}  // namespace bdestandin
