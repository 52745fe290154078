// The stand-in database engine: its result codes and texts, the text form of its configuration
// file, and the one engine session of a process behind the exported calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bdestandin {

// Result codes. 8706 is the end of a list, as the program expects; the others are our own.
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kEndOfList = 8706;
inline constexpr uint16_t kNotInitialized = 9001;
inline constexpr uint16_t kAlreadyInitialized = 9002;
inline constexpr uint16_t kVersionMismatch = 9003;
inline constexpr uint16_t kConfigMissing = 9004;
inline constexpr uint16_t kConfigDamaged = 9005;
inline constexpr uint16_t kConfigReadOnly = 9006;
inline constexpr uint16_t kConfigWriteFailed = 9007;
inline constexpr uint16_t kAliasExists = 9008;
inline constexpr uint16_t kAliasNotFound = 9009;
inline constexpr uint16_t kAliasNameEmpty = 9010;
inline constexpr uint16_t kAliasNameTooLong = 9011;
inline constexpr uint16_t kUnknownDriver = 9012;
inline constexpr uint16_t kInvalidCursor = 9013;
inline constexpr uint16_t kMissingArgument = 9014;
inline constexpr uint16_t kUnknownCode = 9015;

/// The interface version the engine serves.
inline constexpr uint16_t kInterfaceVersion = 500;
/// Longest alias name in bytes.
inline constexpr size_t kMaxAliasName = 31;
/// The driver type that an empty type stands for; always known.
inline constexpr char kStandardDriver[] = "STANDARD";

// One record of the alias list: the zero-terminated name, driver type and parameters in fields
// of these sizes, one after the other.
inline constexpr size_t kRecordNameSize = 32;
inline constexpr size_t kRecordTypeSize = 32;
inline constexpr size_t kRecordParamsSize = 260;
inline constexpr size_t kRecordSize = kRecordNameSize + kRecordTypeSize + kRecordParamsSize;

struct Alias {
  std::string Name;
  std::string Type;
  std::string Params;
  bool Persistent = true;  // written by a save
};

struct Config {
  std::vector<std::string> Drivers;  // besides the standard driver
  std::vector<Alias> Aliases;
};

/// The text of one of the engine's codes; nullptr for a code that is not the engine's.
const char* ErrorText(uint16_t code);

/// Reads the configuration text; false when it is damaged.
bool ParseConfig(std::string_view text, Config& config);

/// The configuration as text (only persistent aliases).
std::string FormatConfig(const Config& config);

/// Starts the session with the configuration file at `configPath`.
uint16_t StartEngine(uint16_t version, const std::string& configPath);

/// Ends the session; pending changes that were not saved are dropped.
uint16_t StopEngine();

/// Opens a cursor over the aliases as they stand now.
uint16_t OpenAliasList(void** cursor);

/// Writes the next record (kRecordSize bytes) of a cursor; kEndOfList after the last.
uint16_t NextAliasRecord(void* cursor, unsigned char* record);

/// Closes a cursor and clears the handle.
uint16_t CloseAliasList(void** cursor);

/// Adds an alias, pending until the next save.
uint16_t AddAlias(const char* name, const char* type, const char* params, bool persistent);

/// Deletes an alias, pending until the next save.
uint16_t DeleteAlias(const char* name);

/// Writes the configuration to `file`, or to the session's own file when it is null.
uint16_t SaveConfig(const char* file);

}  // namespace bdestandin
