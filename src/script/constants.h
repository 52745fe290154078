// Named constants: loading [Constants] sections with their registry and ini look-ups,
// substitution of %name% references and environment variables, and backslash escapes.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrun {

/// The constant of that name (without regard to case); null when there is none.
const TConst* FindConstant(const RunContext& ctx, const std::string& name);
TConst* FindConstant(RunContext& ctx, const std::string& name);

/// Loads the [Constants] section of an ini file into the run's constant table. A missing file
/// or section loads nothing.
void LoadConstants(RunContext& ctx, const std::string& iniPath);

/// Replaces constant references, then environment variables; with `completePath` a relative
/// result is put behind ProgramFolder.
std::string ExpandConstants(RunContext& ctx, const std::string& text, bool completePath);

/// Turns "\" followed by decimal digits into the character of that code (modulo 256). Throws
/// RunError "'%s' is not a valid integer value" for a digit run beyond 32 bits.
std::string DecodeEscapes(const std::string& text);

/// Sets the value of a constant that is already in the table (names without regard to case).
void SetConstantValue(RunContext& ctx, const std::string& name, const std::string& value);

}  // namespace kestrun
