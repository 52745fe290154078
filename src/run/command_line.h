// The administrator's command line: the script name and the switches, the exit codes, and the
// usage text made from the same tables.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrun {

/// Exit codes of the program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitCommandLine = 1;
inline constexpr int kExitFailure = 2;
inline constexpr int kExitChangesPending = 3;

enum class Switch {
  Check,
  Verify,
  Plan,
  Publish,
  Force,
  Sign,
  Keygen,
  Store,
  Add,
  Rollout,
  Withdraw,
  Who,
  Prune,
  Renew,
  Channel,
  Expires,
  Install,
  Shortcut,
  Report,
  Stale,
  Html,
  Json,
  Log,
  NoWait,
  Version,
  Help
};

struct SwitchSpec {
  Switch Id;
  const char* Words;  // the words that name it, separated by blanks; the first one is shown
  const char* Help;   // one line for the usage text
  bool PassedOn;      // the relaunched underscore copy gets it too
  const char* Value = nullptr;  // the value's name when the switch takes one (/word:VALUE)
  bool ValueOptional = false;   // the switch stands alone too (/word)
};

/// Every switch, in the order of the usage text. A switch is written /word, -word or --word,
/// in any letter case; one that takes a value is followed by ":" or "=" and the value.
inline constexpr SwitchSpec kSwitches[] = {
    {Switch::Check, "check",
     "report mistakes of the script, its includes and source folder; change nothing", false},
    {Switch::Verify, "verify",
     "hash every file of the published release in the source folder; change nothing", false},
    {Switch::Plan, "plan",
     "show what a run would change, report it as the run would; change nothing", false},
    {Switch::Publish, "publish",
     "publish the release in the source folder as number N, else the next", false, "N", true},
    {Switch::Force, "force",
     "with /publish:N: a lower number; with /rollout: a lower base, a smaller ring", false},
    {Switch::Sign, "sign",
     "with /publish, /add, /rollout, /withdraw, /renew: sign with the private key FILE", false,
     "FILE"},
    {Switch::Keygen, "keygen",
     "write a new key pair NAME.key (private) and NAME.pub; needs no SCRIPT", false, "NAME"},
    {Switch::Store, "store",
     "work on the release store STORE (alone: list its releases and channels)", false, "STORE"},
    {Switch::Add, "add", "with /store: add the release in FOLDER as the next release number", false,
     "FOLDER"},
    {Switch::Rollout, "rollout",
     "with /store: offer release N to PERCENT % of the channel (default 100)", false,
     "N[:PERCENT]"},
    {Switch::Withdraw, "withdraw",
     "with /store: withdraw the release being rolled out; all go back to the base", false},
    {Switch::Who, "who", "with /store: say which release COMPUTER gets", false, "COMPUTER"},
    {Switch::Prune, "prune",
     "with /store: remove releases older than the last KEEP that no channel offers", false, "KEEP"},
    {Switch::Renew, "renew", "with /store and /sign: sign the channel files again", false},
    {Switch::Channel, "channel",
     "with /rollout, /withdraw, /who, /renew: the channel NAME (default stable)", false, "NAME"},
    {Switch::Expires, "expires",
     "with /rollout, /withdraw, /renew: the channel expires in DAYS days (0: never)", false,
     "DAYS"},
    {Switch::Install, "install",
     "copy Kestrun and SCRIPT into FOLDER (made when missing), then run there", false, "FOLDER"},
    {Switch::Shortcut, "shortcut",
     "with /install: add a shortcut NAME that starts the run in FOLDER", false, "NAME"},
    {Switch::Report, "report",
     "print every workstation's last run from the status records in FOLDER", false, "FOLDER"},
    {Switch::Stale, "stale", "with /report: a last run older than DAYS days is stale (default 7)",
     false, "DAYS"},
    {Switch::Html, "html", "with /report: write the report as an HTML page to FILE", false, "FILE"},
    {Switch::Json, "json", "with /report: write the report's data as JSON to FILE", false, "FILE"},
    {Switch::Log, "log",
     "append the run's report to FILE (a relative name is in the program's folder)", true, "FILE"},
    {Switch::NoWait, "nowait", "never wait for a key after a failure", true},
    {Switch::Version, "version", "print the version", false},
    {Switch::Help, "? h help", "print this text", false},
};

struct ExitCodeSpec {
  int Code;
  const char* Meaning;
};

/// Every exit code, in the order of the usage text (and of the script reference).
inline constexpr ExitCodeSpec kExitCodes[] = {
    {kExitDone, "done"},
    {kExitCommandLine,
     "wrong command line: no script, two scripts, an unknown switch or /log without its FILE"},
    {kExitFailure,
     "a failure (with /check: an error found in the script; with /plan: the run would fail;\n"
     "     with /verify: a file differs from the release, or a run would refuse it;\n"
     "     with /report: a workstation's last run failed; with /store: refused, nothing changed)"},
    {kExitChangesPending, "with /plan: the run would change something"},
};

struct CommandLine {
  std::string Script;                                  // empty when none was given
  std::vector<Switch> Switches;                        // in the order given
  std::vector<std::string> PassOn;                     // the passed-on switches as typed
  std::vector<std::pair<Switch, std::string>> Values;  // the values given, in the order given
  std::string Error;  // why the command line is wrong; empty when it is not

  bool Has(Switch id) const;
  /// The value of a switch that takes one; the last one given wins. Empty when not given.
  std::string Value(Switch id) const;
};

/// Splits the arguments (argv[0] first) into the script name and the switches. An argument that
/// begins with "/" or "-" is a switch; one that names no switch, or a second script name, makes
/// the command line wrong.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

/// The usage text: synopsis, every switch, every exit code; ends with a line end.
std::string UsageText();

}  // namespace kestrun
