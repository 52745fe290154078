// The nine calls the engine exports: thin doors into the engine session.
#include "exports.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine.h"
#include "host.h"

namespace {

// KESTRUN_BDE_CONFIG names the configuration file; by default it lies beside the engine, so
// that every copy of the engine has a configuration of its own.
std::string ConfigPath() {
  const char* configured = std::getenv("KESTRUN_BDE_CONFIG");
  if (configured != nullptr && *configured != '\0') return configured;
  return bdestandin::EngineFolder() + "bdestandin.cfg";
}

}  // namespace

extern "C" {

STANDIN_EXPORT uint16_t STANDIN_CALL DbiInitFn(uint16_t version, void* /*environment*/) {
  return bdestandin::StartEngine(version, ConfigPath());
}

STANDIN_EXPORT uint16_t STANDIN_CALL DbiExit() { return bdestandin::StopEngine(); }

// Works also before DbiInitFn, so that a failed start-up can be explained.
STANDIN_EXPORT uint16_t STANDIN_CALL DbiGetErrorString(uint16_t code, char* text) {
  if (text == nullptr) return bdestandin::kMissingArgument;
  const char* message = bdestandin::ErrorText(code);
  if (message == nullptr) {
    *text = '\0';
    return bdestandin::kUnknownCode;
  }
  std::strcpy(text, message);
  return bdestandin::kOk;
}

STANDIN_EXPORT uint16_t STANDIN_CALL DbiOpenDatabaseList(void** cursor) {
  return bdestandin::OpenAliasList(cursor);
}

STANDIN_EXPORT uint16_t STANDIN_CALL DbiGetNextRecord(void* cursor, int32_t /*lock*/,
                                                      unsigned char* record, void* /*properties*/) {
  return bdestandin::NextAliasRecord(cursor, record);
}

STANDIN_EXPORT uint16_t STANDIN_CALL DbiCloseCursor(void** cursor) {
  return bdestandin::CloseAliasList(cursor);
}

STANDIN_EXPORT uint16_t STANDIN_CALL DbiAddAlias(void* /*config*/, const char* name,
                                                 const char* type, const char* params,
                                                 int32_t persistent) {
  return bdestandin::AddAlias(name, type, params, persistent != 0);
}

STANDIN_EXPORT uint16_t STANDIN_CALL DbiDeleteAlias(void* /*config*/, const char* name) {
  return bdestandin::DeleteAlias(name);
}

STANDIN_EXPORT uint16_t STANDIN_CALL DbiCfgSave(void* /*config*/, const char* file,
                                                int32_t /*persistent*/) {
  return bdestandin::SaveConfig(file);
}

}  // extern "C"
