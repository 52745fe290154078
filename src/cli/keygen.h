// The /keygen run: a new key pair for signing releases.
#pragma once

#include "run/command_line.h"

namespace kestrun {

/// Writes NAME.key (the private key, PKCS#8 PEM, readable by the current user only) and NAME.pub
/// (the public key, one base64 line) for /keygen:NAME. Returns the exit code: 0 when both were
/// written, 2 when either file exists already or cannot be written (nothing is then left behind).
int RunKeygen(const CommandLine& line);

}  // namespace kestrun
