// The check of the constants: references that nothing defines, look-up tags, and constants
// that refer to themselves.
#include "script/checker.h"

#include "platform/system.h"
#include "script/constants.h"
#include "util/text_utils.h"

namespace kestrun::checking {

// Keeps, per trimmed upper-case name, the file and line of the first entry seen, because
// try_emplace leaves an earlier entry in place. CheckConstantCycles reads this map to place its
// reports.
void Checker::RecordConstants(const ScriptFile& file) {
  const IniSection* constants = FindSection(file.Scan, "Constants");
  if (constants == nullptr) return;
  for (const IniKey& key : constants->Keys) {
    definedAt_.try_emplace(UpperAscii(TrimControl(key.Name)), file.Name, key.Line);
  }
}

void Checker::CheckReferences(const ScriptFile& file, const IniKey& key, const std::string& text) {
  for (const std::string& name : References(text)) {
    // A name passes when it is a known constant or when expanding "%name%" changes the text, that
    // is, when an environment variable of that name exists.
    if (IsConstant(ctx_, name) || platform::ExpandEnvironment("%" + name + "%") != "%" + name + "%")
      continue;
    Add(file, key.Line, true,
        "%" + name + "% in " + key.Name +
            " is defined nowhere (no built-in constant, no [Constants] entry, no environment "
            "variable)");
  }
}

void Checker::CheckConstantTexts(const ScriptFile& file) {
  const IniSection* constants = FindSection(file.Scan, "Constants");
  if (constants == nullptr) return;
  for (const IniKey& key : constants->Keys) {
    const std::string value = FieldAt(2, key.Name + "=" + key.Value, "=");
    CheckReferences(file, key, value);
    for (const auto& [open, close] : {std::pair<std::string, std::string>{"<Reg>", "</Reg>"},
                                      std::pair<std::string, std::string>{"<Ini>", "</Ini>"}}) {
      const size_t at = value.find(open);
      // Only the first opening tag is looked at, and its closing tag must come after it.
      if (at != std::string::npos && value.find(close, at + open.size()) == std::string::npos) {
        Add(file, key.Line, true,
            "look-up tag " + open + " in " + key.Name + " has no closing " + close);
      }
      // For example, "<reg>" is present while "<Reg>" is absent.
      if (at == std::string::npos && FindNoCase(value, open) != std::string::npos) {
        Add(file, key.Line, false,
            "the tag words are " + open + " and " + close + ", letter case counts: " + key.Name +
                " holds no look-up");
      }
      if (open == "<Reg>" && at != std::string::npos) {
        // For "<Reg>HKLM\Soft;Name</Reg>", at is 0, end is 14 and the path is the 9 characters
        // "HKLM\Soft". Without ";" the path runs to the end of the value.
        const size_t end = value.find(';', at);
        CheckKeyPath(
            file, key,
            value.substr(at + open.size(),
                         end == std::string::npos ? std::string::npos : end - at - open.size()));
      }
    }
  }
}

void Checker::CheckConstantCycles() {
  std::set<std::string> reported;
  for (const TConst& entry : ctx_.ConstTable) {
    std::vector<std::string> path{entry.Name};
    // Every constant starts its own search, and reported holds start names, so in A -> B -> A both
    // A and B are reported, each with its own path.
    if (FindCycle(entry.Name, path) && reported.insert(UpperAscii(entry.Name)).second) {
      std::string text;
      for (const std::string& step : path) text += (text.empty() ? "" : " -> ") + step;
      const auto at = definedAt_.find(UpperAscii(entry.Name));
      Finding finding{at == definedAt_.end() ? files_[0].Name : at->second.first,
                      at == definedAt_.end() ? 0 : at->second.second, true,
                      "constant %" + entry.Name + "% refers to itself: " + text};
      findings.push_back(finding);
    }
  }
}

// Depth-first search from the last name of `path` back to its first one.
bool Checker::FindCycle(const std::string& start, std::vector<std::string>& path) {
  const std::string& value = ConstantValue(path.back());
  for (const std::string& name : References(value)) {
    // An environment variable ends the chain.
    if (!IsConstant(ctx_, name)) continue;
    if (EqualsNoCase(name, start)) {
      path.push_back(name);
      return true;
    }
    bool seen = false;
    // Names already on the path are skipped, so a cycle that does not pass through start, such as
    // A -> B -> C -> B, cannot recurse forever. That cycle is found when the search starts from B.
    for (const std::string& step : path) seen = seen || EqualsNoCase(step, name);
    if (seen) continue;
    path.push_back(name);
    if (FindCycle(start, path)) return true;
    path.pop_back();
  }
  return false;
}

const std::string& Checker::ConstantValue(const std::string& name) {
  // It is static, so the reference returned for an unknown name stays valid.
  static const std::string kNone;
  const TConst* entry = FindConstant(ctx_, name);
  return entry == nullptr ? kNone : entry->Value;
}

}  // namespace kestrun::checking
