// Private to the platform layer: names matched as NT file systems match them. A search
// pattern's last component becomes the native expression kernel32 makes of it, which is matched
// without regard to case against a name; entries sort in the order NTFS lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The native expression of a pattern's last component (DOS_STAR, DOS_QM and DOS_DOT written
/// as "<", ">" and '"'); none when nothing is left once trailing dots and blanks are gone.
std::optional<std::string> NativeExpression(std::string pattern);

/// True when the expression holds no wildcard: it names one entry.
bool IsPlainName(const std::string& expression);

/// FsRtlIsNameInExpression without regard to case (ASCII letters), with NTFS's own treatment
/// of "." and "..".
bool NameMatches(const std::string& expression, const std::string& name);

/// NTFS order: ".", "..", then by the upper-case name; names equal but for case in byte order.
bool NameBefore(std::string_view a, std::string_view b);
/// A number that orders names as NameBefore does wherever their first eight letters differ
/// (equal numbers: ask NameBefore).
uint64_t SearchOrderKey(std::string_view name);

}  // namespace platform
