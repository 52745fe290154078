// Command-line splitting and quoting by the Windows rules, and the forced platform family of
// tests; the same on both builds.
#include <optional>

#include "platform/system.h"

#include "platform/registry.h"

namespace platform {

bool NativeIsNtFamily();

namespace {
std::optional<bool> gForcedFamily;
}

bool IsNtFamily() { return gForcedFamily.has_value() ? *gForcedFamily : NativeIsNtFamily(); }

void ForcePlatformFamily(bool nt) { gForcedFamily = nt; }

void ResetPlatformFamily() { gForcedFamily.reset(); }

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = commandLine.size();
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  // The program name: up to the closing quote, or to the first blank, taken literally.
  while (i < n && isBlank(commandLine[i])) ++i;
  if (i >= n) return args;
  std::string program;
  bool quoted = false;
  for (; i < n; ++i) {
    const char c = commandLine[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && isBlank(c)) break;
    program += c;
  }
  args.push_back(program);
  for (;;) {
    while (i < n && isBlank(commandLine[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool inQuotes = false;
    while (i < n) {
      const char c = commandLine[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && commandLine[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && commandLine[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (inQuotes && i + 1 < n && commandLine[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote (current MSVC runtime)
          i += 2;
          continue;
        }
        inQuotes = !inQuotes;
        ++i;
        continue;
      }
      if (!inQuotes && isBlank(c)) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
    return argument;
  std::string result = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      result.append(slashes * 2 + 1, '\\');
    } else {
      result.append(slashes, '\\');
    }
    slashes = 0;
    result += c;
  }
  result.append(slashes * 2, '\\');
  result += '"';
  return result;
}

bool RunsUnderWine() {
  RegKey key = kNoKey;
  if (RegOpen(RegRoot::CurrentUser, "Software\\Wine", kKeyRead, key) != 0) return false;
  RegClose(key);
  return true;
}

}  // namespace platform
