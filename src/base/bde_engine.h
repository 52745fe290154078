// The calls of the database engine library that the alias action makes, as the run record keeps
// them once the library is loaded.
#pragma once

#include <cstdint>

#include "platform/dynlib.h"

namespace kestrun {

/// The nine engine calls the program makes. Every call returns the engine's 16-bit result code,
/// 0 for success.
struct BdeEngine {
  uint16_t(KESTRUN_WINAPI* InitFn)(uint16_t version, void* environment);
  uint16_t(KESTRUN_WINAPI* GetErrorString)(uint16_t code, char* text);
  uint16_t(KESTRUN_WINAPI* OpenDatabaseList)(void** cursor);
  uint16_t(KESTRUN_WINAPI* GetNextRecord)(void* cursor, int32_t lock, unsigned char* record,
                                          void* properties);
  uint16_t(KESTRUN_WINAPI* CloseCursor)(void** cursor);
  uint16_t(KESTRUN_WINAPI* DeleteAlias)(void* config, const char* name);
  uint16_t(KESTRUN_WINAPI* AddAlias)(void* config, const char* name, const char* type,
                                     const char* params, int32_t persistent);
  uint16_t(KESTRUN_WINAPI* CfgSave)(void* config, const char* file, int32_t persistent);
  uint16_t(KESTRUN_WINAPI* Exit)();
};

}  // namespace kestrun
