// BDEAlias items, the start-up and close-down of the database engine, and the loading of the
// engine's library at run time.
#include "actions/bde_action.h"
#include "machine/machine.h"

#include <algorithm>
#include <array>

#include "console/report.h"
#include "base/run_context.h"
#include "script/constants.h"

namespace kestrun {
namespace {

constexpr uint16_t kInterfaceVersion = 500;
// The engine's "true" for persistence: all bits set, whatever width the engine reads.
constexpr int32_t kPersistent = -1;
// The engine's error texts come into a buffer of this size.
constexpr size_t kErrorTextSize = 260;
// A list record begins with the 32-byte zero-terminated alias name; the engine writes its whole
// database record, so the buffer is made generous.
constexpr size_t kRecordSize = 1024;
constexpr size_t kNameFieldSize = 32;
// The parameter list is handed over in a 260-byte buffer.
constexpr size_t kMaxParamList = 259;

// The session-only alias on which an Update tries the new definition first.
constexpr char kProbeAlias[] = "~KestrunProbe";

constexpr char kNotInstalled[] = "BDE is not installed or corrupted.";
constexpr char kParamsTooLong[] = "The parameter list of the alias is longer than 259 characters.";

// What every call answers when the engine cannot be had.
constexpr uint16_t kNoEngine = 0xFFFF;

uint16_t KESTRUN_WINAPI NoInitFn(uint16_t, void*) { return kNoEngine; }
uint16_t KESTRUN_WINAPI NoGetErrorString(uint16_t, char*) { return kNoEngine; }
uint16_t KESTRUN_WINAPI NoOpenDatabaseList(void**) { return kNoEngine; }
uint16_t KESTRUN_WINAPI NoGetNextRecord(void*, int32_t, unsigned char*, void*) { return kNoEngine; }
uint16_t KESTRUN_WINAPI NoCloseCursor(void**) { return kNoEngine; }
uint16_t KESTRUN_WINAPI NoDeleteAlias(void*, const char*) { return kNoEngine; }
uint16_t KESTRUN_WINAPI NoAddAlias(void*, const char*, const char*, const char*, int32_t) {
  return kNoEngine;
}
uint16_t KESTRUN_WINAPI NoCfgSave(void*, const char*, int32_t) { return kNoEngine; }
uint16_t KESTRUN_WINAPI NoExit() { return kNoEngine; }

constexpr BdeEngine kMissingEngine = {NoInitFn,        NoGetErrorString, NoOpenDatabaseList,
                                      NoGetNextRecord, NoCloseCursor,    NoDeleteAlias,
                                      NoAddAlias,      NoCfgSave,        NoExit};

template <typename Entry>
void Bind(void* library, const char* name, Entry& entry) {
  entry = reinterpret_cast<Entry>(platform::DynamicLibrarySymbol(library, name));
}

BdeEngine LoadEngine() {
  BdeEngine engine{};
  void* library = platform::OpenDynamicLibrary(platform::BdeLibraryName());
  if (library == nullptr) return engine;
  Bind(library, "DbiInitFn", engine.InitFn);
  Bind(library, "DbiGetErrorString", engine.GetErrorString);
  Bind(library, "DbiOpenDatabaseList", engine.OpenDatabaseList);
  Bind(library, "DbiGetNextRecord", engine.GetNextRecord);
  Bind(library, "DbiCloseCursor", engine.CloseCursor);
  Bind(library, "DbiDeleteAlias", engine.DeleteAlias);
  Bind(library, "DbiAddAlias", engine.AddAlias);
  Bind(library, "DbiCfgSave", engine.CfgSave);
  Bind(library, "DbiExit", engine.Exit);
  return engine;
}

bool IsComplete(const BdeEngine& engine) {
  return engine.InitFn != nullptr && engine.GetErrorString != nullptr &&
         engine.OpenDatabaseList != nullptr && engine.GetNextRecord != nullptr &&
         engine.CloseCursor != nullptr && engine.DeleteAlias != nullptr &&
         engine.AddAlias != nullptr && engine.CfgSave != nullptr && engine.Exit != nullptr;
}

// The engine, loaded at the first call. A library without all nine calls counts as missing.
const BdeEngine& Engine(RunContext& ctx) {
  if (!ctx.Bde) {
    const BdeEngine engine = ctx.GivenBdeEngine != nullptr ? *ctx.GivenBdeEngine : LoadEngine();
    ctx.Bde = std::make_shared<const BdeEngine>(IsComplete(engine) ? engine : kMissingEngine);
  }
  return *ctx.Bde;
}

std::string AliasObject(const std::string& engineName) { return "alias " + engineName; }

// Looks the alias up in the engine's list by its exact engine name. A list that cannot be opened
// has been reported and counts as holding no alias.
bool FindAlias(RunContext& ctx, const std::string& engineName) {
  void* cursor = nullptr;
  if (!CheckBdeResult(ctx, Engine(ctx).OpenDatabaseList(&cursor))) return false;
  bool found = false;
  try {
    std::array<unsigned char, kRecordSize> record{};
    while (!found && Engine(ctx).GetNextRecord(cursor, 0, record.data(), nullptr) == 0) {
      const auto nameEnd = std::find(record.begin(), record.begin() + kNameFieldSize, '\0');
      found =
          std::equal(record.begin(), nameEnd, engineName.begin(), engineName.end(),
                     [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
    }
  } catch (...) {
    Engine(ctx).CloseCursor(&cursor);
    throw;
  }
  CheckBdeResult(ctx, Engine(ctx).CloseCursor(&cursor));
  // What a plan made of the alias so far is what a run would find.
  if (const auto planned = PlannedPresence(ctx, AliasObject(engineName))) return *planned;
  return found;
}

}  // namespace

void UseBdeEngine(RunContext& ctx, const BdeEngine* engine) {
  ctx.GivenBdeEngine = engine;
  ctx.Bde.reset();
}

bool CheckBdeResult(RunContext& ctx, uint16_t code) {
  if (code == 0) return true;
  std::array<char, kErrorTextSize> text{};
  if (Engine(ctx).GetErrorString(code, text.data()) == 0) {
    text.back() = '\0';
    std::string message = text.data();
    // An empty message would make the report show an unrelated system error.
    if (message.empty()) message = "BDE error " + std::to_string(code) + ".";
    ReportFailure(ctx, message);
  } else {
    ReportFailure(ctx, kNotInstalled);
  }
  ctx.Success = false;
  return false;
}

void ApplyBdeAlias(RunContext& ctx, const std::string& alias, const std::string& params,
                   ActionMode mode) {
  const std::string name = ExpandConstants(ctx, alias, false);
  const std::string engineName = OemText(name);
  const bool found = FindAlias(ctx, engineName);
  const bool remove = mode != ActionMode::Insert && found;
  const bool add = mode != ActionMode::Delete && (!found || remove);
  if (!remove && !add) return;
  ReportItem(ctx, Format(kItemLabel, name));

  // The parameter text is made ready before an existing alias is deleted, so that an Update
  // never removes an alias that it cannot add back for want of a usable parameter list.
  std::string driverType;
  std::string paramList;
  if (add) {
    const std::string text = ExpandConstants(ctx, DecodeEscapes(params), false);
    const size_t separator = text.find(';');
    if (separator == std::string::npos) {
      paramList = text;
    } else {
      driverType = text.substr(0, separator);
      paramList = text.substr(separator + 1);
    }
    if (paramList.size() > kMaxParamList) {
      ReportFailure(ctx, kParamsTooLong);
      ctx.Success = false;
      return;
    }
  }

  const std::string engineParams = OemText(paramList);
  if (remove && add) {
    // The new definition must be one the engine accepts before the alias is deleted: it is
    // tried first on a session-only probe alias, so that a mistyped driver or parameter list
    // fails the item and the alias stays as it was.
    if (!CheckBdeResult(ctx, Engine(ctx).AddAlias(nullptr, kProbeAlias, driverType.c_str(),
                                                  engineParams.c_str(), 0))) {
      return;
    }
    // The probe is never saved; a probe that cannot be deleted does no harm.
    Engine(ctx).DeleteAlias(nullptr, kProbeAlias);
  }
  Machine& machine = Installation(ctx);
  if (remove) {
    ctx.BdeAliasesChanged = true;
    // A deletion that the new definition follows is part of one replacement: it names no object,
    // so that the alias counts as one change.
    const std::string object = add ? std::string() : AliasObject(engineName);
    const std::optional<bool> present = add ? std::nullopt : std::optional<bool>(false);
    CheckBdeResult(ctx, static_cast<uint16_t>(machine.Change(
                            "delete alias " + name, object, present, [&]() -> uint32_t {
                              return Engine(ctx).DeleteAlias(nullptr, engineName.c_str());
                            })));
    if (mode == ActionMode::Delete && ctx.Success) ReportOk(ctx);
  }
  if (add) {
    ctx.BdeAliasesChanged = true;
    CheckBdeResult(ctx, static_cast<uint16_t>(machine.Change(
                            "add alias " + name, AliasObject(engineName), true, [&]() -> uint32_t {
                              return Engine(ctx).AddAlias(nullptr, engineName.c_str(),
                                                          driverType.c_str(), engineParams.c_str(),
                                                          kPersistent);
                            })));
    if (ctx.Success) ReportOk(ctx);
  }
}

void BdeAliasItem(RunContext& ctx, const ItemRef& item) {
  if (!ctx.BdeInitialized) {
    // Straight to the console: the pending headers wait for the alias's own label.
    Print("   BDE initialization...");
    const bool started = CheckBdeResult(ctx, Engine(ctx).InitFn(kInterfaceVersion, nullptr));
    if (started) ReportOk(ctx);
    ctx.BdeInitialized = started;
  }
  ApplyBdeAlias(ctx, item.Value, ReadItemField(item, "Params"), item.Mode);
}

void CloseBdeEngine(RunContext& ctx) { Engine(ctx).Exit(); }

void SaveBdeConfiguration(RunContext& ctx, bool onlyChanged) {
  // The engine is closed also when the save failed or an error passes.
  struct CloseEngine {
    RunContext& ctx;
    ~CloseEngine() { CloseBdeEngine(ctx); }
  } closeEngine{ctx};
  Print("=> Saving BDE configuration...");
  Machine& machine = Installation(ctx);
  if (onlyChanged && !ctx.BdeAliasesChanged) {
    ReportOk(ctx);
    return;
  }
  const uint32_t code = machine.Change(
      "save the alias configuration", std::string(), std::nullopt,
      [&ctx] { return uint32_t{Engine(ctx).CfgSave(nullptr, nullptr, kPersistent)}; });
  if (CheckBdeResult(ctx, static_cast<uint16_t>(code))) ReportOk(ctx);
}

}  // namespace kestrun
