// The nine calls the engine exports. STANDIN_EXPORT and STANDIN_CALL come from the build:
// on Windows dllexport and __stdcall, the convention of the system's own libraries.
#pragma once

#include <cstdint>

extern "C" {

STANDIN_EXPORT uint16_t STANDIN_CALL DbiInitFn(uint16_t version, void* environment);
STANDIN_EXPORT uint16_t STANDIN_CALL DbiExit();
STANDIN_EXPORT uint16_t STANDIN_CALL DbiGetErrorString(uint16_t code, char* text);
STANDIN_EXPORT uint16_t STANDIN_CALL DbiOpenDatabaseList(void** cursor);
STANDIN_EXPORT uint16_t STANDIN_CALL DbiGetNextRecord(void* cursor, int32_t lock,
                                                      unsigned char* record, void* properties);
STANDIN_EXPORT uint16_t STANDIN_CALL DbiCloseCursor(void** cursor);
STANDIN_EXPORT uint16_t STANDIN_CALL DbiAddAlias(void* config, const char* name, const char* type,
                                                 const char* params, int32_t persistent);
STANDIN_EXPORT uint16_t STANDIN_CALL DbiDeleteAlias(void* config, const char* name);
STANDIN_EXPORT uint16_t STANDIN_CALL DbiCfgSave(void* config, const char* file, int32_t persistent);

}  // extern "C"
