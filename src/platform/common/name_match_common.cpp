// Names matched as NT file systems match them: the native expression of a Win32 pattern,
// FsRtlIsNameInExpression without regard to case, and the order of an NTFS listing.
#include "platform/paths.h"
#include "util/text_utils.h"
#include "name_match.h"
#include "platform/files.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// The wildcards of the native expression language: DOS_STAR, DOS_QM and DOS_DOT.
constexpr char kDosStar = '<';
constexpr char kDosQm = '>';
constexpr char kDosDot = '"';

using kestrun::UpperAscii;

// The native expression kernel32 makes of the last component of a search pattern: trailing dots
// and blanks go (as in every Win32 path), each "?" becomes DOS_QM, a "." before "?" or "*"
// becomes DOS_DOT, and a pattern that ended in a dot gets a DOS_DOT at its end, its last "*"
// turning into DOS_STAR. So "*.*" finds names without a dot and "*." names without an extension.
}  // namespace

std::optional<std::string> NativeExpression(std::string pattern) {
  const bool endsInDot = !pattern.empty() && pattern.back() == '.';
  while (!pattern.empty() && (pattern.back() == '.' || pattern.back() == ' ')) pattern.pop_back();
  if (pattern.empty()) return std::nullopt;
  std::string expression;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool wildcardNext =
        i + 1 < pattern.size() && (pattern[i + 1] == '?' || pattern[i + 1] == '*');
    if (c == '?') {
      expression += kDosQm;
    } else if (c == '.' && wildcardNext) {
      expression += kDosDot;
    } else {
      expression += c;
    }
  }
  if (endsInDot) {
    if (expression.back() == '*') expression.back() = kDosStar;
    expression += kDosDot;
  }
  return expression;
}

namespace {

// FsRtlIsNameInExpression without regard to case, run as a set of expression positions over the
// name (no recursion, time name length times expression length):
//   *  any run of characters;  ?  one character;
//   <  any run up to the name's last dot, which it may take as its last character;
//   >  one character, or none before a dot or at the end of the name;
//   "  a dot, or nothing at the end of the name.
bool ExpressionMatches(const std::string& expression, const std::string& name) {
  const size_t m = expression.size();
  const size_t lastDot = name.rfind('.');
  std::vector<char> states(m + 1, 0);
  std::vector<char> next(m + 1, 0);
  states[0] = 1;
  for (size_t i = 0;; ++i) {
    const bool finished = i == name.size();
    const char c = finished ? '\0' : name[i];
    // Moves that take no character; they only go forward, so one pass finds them all.
    for (size_t p = 0; p < m; ++p) {
      if (!states[p]) continue;
      const char e = expression[p];
      if (e == '*' || e == kDosStar || (e == kDosQm && (finished || c == '.')) ||
          (e == kDosDot && finished)) {
        states[p + 1] = 1;
      }
    }
    if (finished) return states[m] != 0;
    std::fill(next.begin(), next.end(), 0);
    bool alive = false;
    for (size_t p = 0; p < m; ++p) {
      if (!states[p]) continue;
      size_t to = m + 1;  // no move
      switch (expression[p]) {
        case '*': to = p; break;
        case kDosStar: to = (c == '.' && i == lastDot) ? p + 1 : p; break;
        case '?': to = p + 1; break;
        case kDosQm: to = c != '.' ? p + 1 : m + 1; break;
        case kDosDot: to = c == '.' ? p + 1 : m + 1; break;
        default: to = UpperAscii(expression[p]) == UpperAscii(c) ? p + 1 : m + 1; break;
      }
      if (to <= m) {
        next[to] = 1;
        alive = true;
      }
    }
    if (!alive) return false;
    states.swap(next);
  }
}

}  // namespace

// NTFS matches its "." and ".." entries as the one dot or as nothing: "?" finds them, "??."
// finds them, "..*" does not find "..".
bool NameMatches(const std::string& expression, const std::string& name) {
  if (name == "." || name == "..") {
    return ExpressionMatches(expression, ".") || ExpressionMatches(expression, "");
  }
  return ExpressionMatches(expression, name);
}

// NTFS order: by the upper-case name; names equal but for case in byte order.
bool NameBefore(std::string_view a, std::string_view b) {
  const auto rank = [](std::string_view n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char x = UpperAscii(a[i]);
    const char y = UpperAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

uint64_t SearchOrderKey(std::string_view name) {
  // "." and ".." come first; every other name begins with a byte above 0, so its number is
  // higher. Upper-case bytes, most significant first, a shorter name padded with zeros: a name
  // comes before every longer name it begins.
  if (name == ".") return 0;
  if (name == "..") return 1;
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(UpperAscii(name[i])) : 0u);
  }
  return key;
}

bool IsPlainName(const std::string& expression) {
  return expression.find_first_of("*?<>\"") == std::string::npos;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  const auto expression = NativeExpression(FileNamePart(pattern));
  return expression && NameMatches(*expression, name);
}

bool SearchOrderBefore(std::string_view a, std::string_view b) { return NameBefore(a, b); }

}  // namespace platform
