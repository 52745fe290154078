// The /keygen run. Neither file is ever replaced: a key pair overwritten by mistake would leave
// every workstation trusting a key whose private half is gone.
#include "cli/keygen.h"

#include <exception>

#include "release/release_signature.h"
#include "console/screen.h"
#include "platform/base64.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/release_io.h"
#include "platform/signature.h"

namespace kestrun {
namespace {

// Every failure of /keygen ends here, including an exception caught by RunKeygen, so each refusal
// prints the same closing sentence and returns kExitFailure.
int Refuse(const std::string& why) {
  Write("=> " + why + " No key was written.\n");
  Flush();
  return kExitFailure;
}

std::string ErrorText(uint32_t code) {
  const std::string text = platform::CleanErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// The existence check comes before the key is generated, so a refusal costs nothing. The private
// key is written first; the public key is written second, and only once the private key is on
// disk.
int Keygen(const std::string& name) {
  const std::string keyPath = name + ".key";
  const std::string publicPath = name + ".pub";
  for (const std::string& path : {keyPath, publicPath}) {
    // Both names are checked before either is written, so an existing .pub stops the run just as
    // an existing .key does.
    if (platform::FindFileEntry(path)) return Refuse("The key file " + path + " exists already.");
  }
  const platform::SigningKeyPair pair = platform::GenerateSigningKey();
  if (const uint32_t code = platform::WriteOwnerOnlyFile(keyPath, pair.PrivatePem); code != 0) {
    // The file can still appear between the check above and this write; the write reports that as
    // kErrorFileExists and gets the same refusal.
    if (code == util::kErrorFileExists)
      return Refuse("The key file " + keyPath + " exists already.");
    return Refuse("The key file " + keyPath + " cannot be written: " + ErrorText(code) + ".");
  }
  const std::string publicText = platform::Base64Encode(pair.PublicKey);
  if (const uint32_t code = platform::ReplaceWholeFile(publicPath, publicText + "\n"); code != 0) {
    // Removing the private key when the public key cannot be written means either both files stay
    // or neither does.
    platform::RemoveFile(keyPath);
    return Refuse("The key file " + publicPath + " cannot be written: " + ErrorText(code) + ".");
  }
  Write("=> Private key: " + keyPath +
        " (readable by you only; it signs releases with /sign and never goes on the share)\n");
  Write("=> Public key: " + publicPath + ", fingerprint " + KeyFingerprint(pair.PublicKey) + "\n");
  Write("=> The installed script's [Options] trust it with:\n");
  // The text printed here is the same base64 line that the .pub file holds, without its line end.
  Write("PublisherKey=" + publicText + "\n");
  Flush();
  return kExitDone;
}

}  // namespace

int RunKeygen(const CommandLine& line) {
  try {
    return Keygen(line.Value(Switch::Keygen));
  } catch (const std::exception& error) {
    return Refuse(std::string(error.what()) + ".");
  }
}

}  // namespace kestrun
