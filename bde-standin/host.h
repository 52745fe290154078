// What the stand-in engine needs from the operating system: where the library lies and how a
// file is replaced safely.
#pragma once

#include <string>

namespace bdestandin {

/// The folder of the file that holds the engine (the library, or a program linking it), with
/// its trailing separator; empty when it cannot be told.
std::string EngineFolder();

/// True when the file exists and is marked read-only.
bool IsReadOnlyFile(const std::string& path);

/// Replaces the file's contents atomically (a temporary file beside it, then a rename over it).
bool ReplaceFileContents(const std::string& path, const std::string& contents);

}  // namespace bdestandin
