// Named constants: [Constants] sections with registry and ini look-ups, %name% and environment
// substitution, path completion and backslash escapes.
#include "script/constants.h"

#include <algorithm>
#include <vector>

#include "util/errors.h"
#include "platform/paths.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "platform/key_path.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "machine/machine.h"

namespace kestrun {
namespace {

// A value whose look-ups keep yielding new tags (a registry value holding a tag for itself)
// would never end; after this many resolutions the value is left as it stands.
constexpr int kMaxTagResolutions = 64;

// A constant that refers to itself, directly or through others, would be replaced forever;
// after this many replacements in one text the remaining references are left as written.
constexpr int kMaxReplacements = 1024;

// Stands for an empty constant value during the substitution into a name.
constexpr char kEmptyMark = '\x01';

// A registry value is read into a buffer of this many bytes; a longer one counts as not there.
constexpr size_t kValueBufferSize = 260;

std::vector<std::string> SectionLines(const std::string& buffer) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < buffer.size()) {
    const size_t end = buffer.find('\0', start);
    const size_t stop = end == std::string::npos ? buffer.size() : end;
    if (stop == start) break;
    lines.push_back(buffer.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

TConst& FindOrAddConstant(RunContext& ctx, const std::string& name) {
  if (TConst* entry = FindConstant(ctx, name)) return *entry;
  ctx.ConstTable.push_back(TConst{name, std::string()});
  return ctx.ConstTable.back();
}

// The look-ups read through the run's machine, so that a plan sees what it planned so far, as a
// run sees what it changed.
std::string RegistryLookup(RunContext& ctx, const std::string& inner) {
  const platform::KeyPath path =
      platform::ParseKeyPath(ExpandConstants(ctx, FieldAt(1, inner, ";"), false));
  Machine& machine = Installation(ctx);
  std::string result;
  platform::RegKey key = platform::kNoKey;
  if (machine.RegOpen(path.Root, path.Subkey, platform::kKeyRead, key) == 0) {
    uint32_t type = 0;
    std::string data;
    if (machine.RegQuery(key, ExpandConstants(ctx, FieldAt(2, inner, ";"), false), type, data,
                         kValueBufferSize, nullptr) == 0) {
      result = UpToZero(data);
    }
    machine.RegClose(key);
  }
  return result.empty() ? FieldAt(3, inner, ";") : result;
}

std::string IniLookup(RunContext& ctx, const std::string& inner) {
  const std::string result =
      Installation(ctx).ReadProfileString(ExpandConstants(ctx, FieldAt(1, inner, ";"), false),
                                          ExpandConstants(ctx, FieldAt(2, inner, ";"), false),
                                          ExpandConstants(ctx, FieldAt(3, inner, ";"), false));
  return result.empty() ? FieldAt(4, inner, ";") : result;
}

// Replaces the tags of one kind, leftmost first, until none is left. A tag without its closing
// tag after it ends the resolution and stays in the value as written.
template <typename Lookup>
void ResolveTags(std::string& value, const std::string& open, const std::string& close,
                 Lookup lookup) {
  for (int round = 0; round < kMaxTagResolutions; ++round) {
    const size_t begin = value.find(open);
    if (begin == std::string::npos) return;
    const size_t end = value.find(close, begin + open.size());
    if (end == std::string::npos) return;
    const std::string inner = value.substr(begin + open.size(), end - begin - open.size());
    value = value.substr(0, begin) + lookup(inner) + value.substr(end + close.size());
  }
}

}  // namespace

const TConst* FindConstant(const RunContext& ctx, const std::string& name) {
  for (const TConst& entry : ctx.ConstTable) {
    if (EqualsNoCase(entry.Name, name)) return &entry;
  }
  return nullptr;
}

TConst* FindConstant(RunContext& ctx, const std::string& name) {
  return const_cast<TConst*>(FindConstant(static_cast<const RunContext&>(ctx), name));
}

void LoadConstants(RunContext& ctx, const std::string& iniPath) {
  const std::string section = platform::ReadProfileSection(iniPath, "Constants");
  for (const std::string& line : SectionLines(section)) {
    TConst& entry = FindOrAddConstant(ctx, TrimControl(FieldAt(1, line, "=")));
    std::string value = TrimControl(FieldAt(2, line, "="));
    ResolveTags(value, "<Reg>", "</Reg>",
                [&ctx](const std::string& inner) { return RegistryLookup(ctx, inner); });
    ResolveTags(value, "<Ini>", "</Ini>",
                [&ctx](const std::string& inner) { return IniLookup(ctx, inner); });
    entry.Value = value;
  }
}

std::string ExpandConstants(RunContext& ctx, const std::string& text, bool completePath) {
  std::string result = text;
  const std::vector<TConst>& table = ctx.ConstTable;
  int replacements = 0;
  // An empty constant at the start of a name would move the name to the root of the drive.
  std::string emptyAtStart;
  for (size_t i = 0; i < table.size() && result.find('%') != std::string::npos;) {
    const std::string pattern = "%" + table[i].Name + "%";
    const size_t at = FindNoCase(result, pattern);
    if (at == std::string::npos) {
      ++i;
      continue;
    }
    // A value that is its own reference leaves the text as it was: go on with the next entry,
    // as for a reference that is not there.
    if (EqualsNoCase(table[i].Value, pattern)) {
      ++i;
      continue;
    }
    if (++replacements > kMaxReplacements) break;
    // In a name, an empty value leaves a mark for now, so that where it stood can be seen at
    // the end (other texts may hold any byte, names never hold this one).
    const bool mark = completePath && table[i].Value.empty();
    if (mark && emptyAtStart.empty()) emptyAtStart = table[i].Name;
    result.replace(at, pattern.size(), mark ? std::string(1, kEmptyMark) : table[i].Value);
    i = 0;
  }
  if (completePath) {
    const bool markAtStart =
        !result.empty() && (result[0] == kEmptyMark ||
                            (result.size() > 2 && result[1] == ':' && result[2] == kEmptyMark));
    result.erase(std::remove(result.begin(), result.end(), kEmptyMark), result.end());
    if (!markAtStart) emptyAtStart.clear();
  }
  if (result.find('%') != std::string::npos) result = platform::ExpandEnvironment(result);
  if (completePath && !emptyAtStart.empty() && platform::IsAbsolutePath(result) &&
      !platform::IsAbsolutePath(text)) {
    throw util::RunError("The constant %" + emptyAtStart + "% is empty, so " + text +
                         " would start at the root.");
  }
  if (completePath && !result.empty() && !platform::IsAbsolutePath(result)) {
    result = ctx.ProgramFolder + result;
  }
  return result;
}

std::string DecodeEscapes(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') {
      result += text[i];
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::string digits = text.substr(i + 1, end - i - 1);
    int32_t code = 0;
    if (!ParseInteger(digits, code)) {
      throw util::RunError("'" + digits + "' is not a valid integer value");
    }
    result += static_cast<char>(static_cast<unsigned char>(code % 256));
    i = end - 1;
  }
  return result;
}

void SetConstantValue(RunContext& ctx, const std::string& name, const std::string& value) {
  if (TConst* entry = FindConstant(ctx, name)) entry->Value = value;
}

}  // namespace kestrun
