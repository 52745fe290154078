// Ini files with the rules of the Windows private-profile functions. Texts are C strings on the
// way in: a zero byte ends them, as it does for the Windows calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// GetPrivateProfileStringA with an empty default and a 260-byte buffer: the value (at most 259
/// characters). Without a key, the section's key names, each followed by a zero byte, cut to
/// the buffer as Windows cuts such a list. A file name without a folder is looked up in the
/// Windows folder.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::optional<std::string>& key);

/// GetPrivateProfileSectionA with a 32,767-byte buffer: the section's lines, each followed by a
/// zero byte.
std::string ReadProfileSection(const std::string& file, const std::string& section);

/// The whole text of an ini file as the profile functions read it (a UTF-16 LE file in this
/// build's 8-bit text); false when there is no file to read. `file` is a full path.
bool ReadProfileText(const std::string& file, std::string& text);

/// While held, a file already read is not compared with the disk again until this process
/// changes a file: a run reads its script as the run found it, at the cost of one look at the
/// disk per file instead of one per value.
void HoldProfileReads(bool hold);

/// WritePrivateProfileStringA. No key deletes the whole section; no value deletes the key.
/// Returns 0, or the error code of the failed write.
uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                           const std::optional<std::string>& key,
                           const std::optional<std::string>& value);

/// Opens a series of writes to one file, ended by EndProfileWrites: the writes in between change
/// the file in one step at the end (reads see them at once). On Windows a file that the system
/// maps elsewhere, a UTF-16 file and every file on the 9x family are written value by value by
/// the system's profile functions instead.
void BeginProfileWrites(const std::string& file);

/// Ends the series: 0, or the error code of the failed write.
uint32_t EndProfileWrites(const std::string& file);

/// While set, the Windows build hands every file to the system's profile functions (tests
/// compare the two ways); the Linux build has only its own.
void UseSystemProfileFunctions(bool only);

}  // namespace platform
