// The administrator's command line.
#include "run/command_line.h"

#include <algorithm>
#include <sstream>

#include "util/text_utils.h"

namespace kestrun {
namespace {

// Words holds a spec's names separated by spaces. The first spec with a name equal to `word` in
// any letter case wins; null when no spec has it.
const SwitchSpec* FindSwitch(const std::string& word) {
  for (const SwitchSpec& spec : kSwitches) {
    std::istringstream words(spec.Words);
    std::string candidate;
    while (words >> candidate) {
      if (EqualsNoCase(candidate, word)) return &spec;
    }
  }
  return nullptr;
}

// "/check", "-check" and "--check" all name the word "check".
std::string SwitchWord(const std::string& arg) {
  // Only called after LooksLikeSwitch, so arg begins with "/" or "-". "--log=x" gives "log=x";
  // "-check" and "/check" give "check".
  if (arg.rfind("--", 0) == 0) return arg.substr(2);
  return arg.substr(1);
}

// Where the value of "/log:FILE" or "--log=FILE" begins: after the first ":" or "=".
size_t ValueMark(const std::string& word) { return word.find_first_of(":="); }

// An argument is taken for a switch when it begins with "/" or "-" and its word holds no path
// characters: "/opt/app/update.ini" on Linux is a script given by its full path.
bool LooksLikeSwitch(const std::string& arg) {
  // "/log:C:\a.txt" is a switch because only "log", before the first ":", is searched for path
  // characters. A lone "-" yields an empty word, passes this test and is then reported as an
  // unknown switch.
  if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return false;
  const std::string word = SwitchWord(arg);
  return word.substr(0, ValueMark(word)).find_first_of("/\\.") == std::string::npos;
}

// Every name of the spec is shown with its value: names "log l" with Value FILE give "/log:FILE
// /l:FILE", and an optional value is shown as "[:FILE]".
std::string Shown(const SwitchSpec& spec) {
  std::istringstream words(spec.Words);
  std::string shown, word;
  while (words >> word) {
    shown += (shown.empty() ? "/" : " /") + word;
    if (spec.Value != nullptr) {
      shown +=
          spec.ValueOptional ? std::string("[:") + spec.Value + "]" : std::string(":") + spec.Value;
    }
  }
  return shown;
}

// The first word that names a switch.
std::string FindWord(Switch id) {
  // Used only to build messages: the first name of the first spec with that id, or empty when none
  // has it.
  for (const SwitchSpec& spec : kSwitches) {
    if (spec.Id == id) {
      std::istringstream words(spec.Words);
      std::string word;
      words >> word;
      return word;
    }
  }
  return std::string();
}

// The store's commands: each needs /store, one at a time, and only /add names a script (the
// release's own); the switches that say how a command works need one that uses them.
void CheckStoreSwitches(CommandLine& line) {
  // The store commands to look for. When /store is absent, only the first one given is reported.
  const Switch commands[] = {Switch::Add, Switch::Rollout, Switch::Withdraw,
                             Switch::Who, Switch::Prune,   Switch::Renew};
  std::vector<Switch> given;
  for (const Switch command : commands) {
    if (line.Has(command)) given.push_back(command);
  }
  if (!line.Has(Switch::Store)) {
    if (!given.empty()) line.Error = "The switch /" + FindWord(given.front()) + " needs /store.";
    return;
  }
  if (given.size() > 1) {
    line.Error =
        "One store command at a time: /" + FindWord(given[0]) + " and /" + FindWord(given[1]) + ".";
    return;
  }
  // A bare /store counts as its own command. No companion list names it, so /channel, /expires,
  // /sign and /force are all refused, and beside /store only /nowait passes.
  const Switch command = given.empty() ? Switch::Store : given.front();
  const auto uses = [&](std::initializer_list<Switch> users) {
    return std::find(users.begin(), users.end(), command) != users.end();
  };
  const struct {
    Switch Id;
    bool Allowed;
    const char* Users;
  } companions[] = {
      {Switch::Channel, uses({Switch::Rollout, Switch::Withdraw, Switch::Who, Switch::Renew}),
       "/rollout, /withdraw, /who or /renew"},
      {Switch::Expires, uses({Switch::Rollout, Switch::Withdraw, Switch::Renew}),
       "/rollout, /withdraw or /renew"},
      {Switch::Sign, uses({Switch::Add, Switch::Rollout, Switch::Withdraw, Switch::Renew}),
       "/add, /rollout, /withdraw or /renew"},
      {Switch::Force, uses({Switch::Rollout}), "/rollout"},
  };
  for (const auto& companion : companions) {
    if (line.Has(companion.Id) && !companion.Allowed) {
      line.Error =
          "With /store the switch /" + FindWord(companion.Id) + " needs " + companion.Users + ".";
      return;
    }
  }
  // Any switch outside the store's set is refused, including switches that would otherwise be
  // passed on.
  for (const Switch id : line.Switches) {
    const bool storeSwitch = id == Switch::Store || id == command || id == Switch::Channel ||
                             id == Switch::Expires || id == Switch::Sign || id == Switch::Force ||
                             id == Switch::NoWait;
    if (!storeSwitch) {
      line.Error = "The switch /" + FindWord(id) + " does not go together with /store.";
      return;
    }
  }
  // /renew without /sign is reported before a stray script.
  if (command == Switch::Renew && !line.Has(Switch::Sign)) {
    line.Error = "The switch /renew needs /sign.";
  } else if (command != Switch::Add && !line.Script.empty()) {
    line.Error = "A store command takes no script (only /add names the release's script).";
  }
}

}  // namespace

bool CommandLine::Has(Switch id) const {
  return std::find(Switches.begin(), Switches.end(), id) != Switches.end();
}

// When a switch is given more than once, the last value wins. The result is empty when the switch
// is absent or was given without its optional value.
std::string CommandLine::Value(Switch id) const {
  std::string value;
  for (const auto& [given, text] : Values) {
    if (given == id) value = text;
  }
  return value;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // Starts at 1 because args[0] is the program itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (LooksLikeSwitch(arg)) {
      const std::string word = SwitchWord(arg);
      const size_t mark = ValueMark(word);
      const SwitchSpec* spec = FindSwitch(word.substr(0, mark));
      // A switch without a value takes none: "/check:x" names no switch.
      if (spec == nullptr || (spec->Value == nullptr && mark != std::string::npos)) {
        if (line.Error.empty()) line.Error = "Unknown switch " + arg + ".";
        continue;
      }
      if (spec->Value != nullptr) {
        const std::string value = mark == std::string::npos ? std::string() : word.substr(mark + 1);
        // An empty value is allowed only when the value is optional and no mark was typed: "/x"
        // passes, but "/x:" with nothing after it is an error.
        if (value.empty() && !(spec->ValueOptional && mark == std::string::npos)) {
          if (line.Error.empty()) {
            // arg.size() - word.size() is the length of the prefix as typed, so "--log=" is
            // reported as "--log" followed by the spec's usage.
            line.Error = "The switch " + arg.substr(0, arg.size() - word.size()) +
                         word.substr(0, mark) + " needs a value: " + Shown(*spec) + ".";
          }
          continue;
        }
        // An omitted optional value adds no entry to Values, but the switch itself is still
        // recorded below.
        if (!value.empty()) line.Values.emplace_back(spec->Id, value);
      }
      line.Switches.push_back(spec->Id);
      // The argument is passed on exactly as typed, prefix and value included.
      if (spec->PassedOn) line.PassOn.push_back(arg);
    } else if (line.Script.empty()) {
      line.Script = arg;
    } else if (line.Error.empty()) {
      line.Error = "One script only: " + line.Script + " and " + arg + ".";
    }
  }
  // Switches that only say how another one works need it.
  const std::pair<Switch, Switch> companions[] = {{Switch::Shortcut, Switch::Install},
                                                  {Switch::Stale, Switch::Report},
                                                  {Switch::Html, Switch::Report},
                                                  {Switch::Json, Switch::Report}};
  // Each pair is checked only while no error is set, so one error is reported at most.
  for (const auto& [needing, needed] : companions) {
    if (line.Error.empty() && line.Has(needing) && !line.Has(needed)) {
      line.Error =
          "The switch /" + std::string(FindWord(needing)) + " needs /" + FindWord(needed) + ".";
    }
  }
  if (line.Error.empty() && line.Has(Switch::Install) && line.Has(Switch::Plan)) {
    line.Error = "A plan cannot install: /install and /plan do not go together.";
  }
  if (line.Error.empty() && line.Has(Switch::Report) && !line.Script.empty()) {
    line.Error = "The report reads status records only: /report takes no script.";
  }
  // The store's rules run only on a line that passed every other check.
  if (line.Error.empty()) CheckStoreSwitches(line);
  return line;
}

std::string UsageText() {
  // Help text starts at this column; a shown form that is longer keeps one space after it. For
  // example, "  /check" (8 characters) is padded to 19, and a 25-character form becomes 26.
  constexpr size_t kColumn = 19;
  std::string text =
      "Usage: kestrun SCRIPT [switches]\n"
      "       kestrun /report:FOLDER [/stale:DAYS] [/html:FILE] [/json:FILE]\n"
      "       kestrun /keygen:NAME\n"
      "       kestrun /store:STORE [/add:FOLDER | /rollout:N[:PERCENT] | /withdraw | /who:COMPUTER "
      "|\n"
      "                             /prune:KEEP | /renew] [/channel:NAME] [/sign:FILE] "
      "[/expires:DAYS]\n"
      "\n"
      "Brings the application in the program's folder up to date from its source folder, as the\n"
      "update script SCRIPT (an ini file in the program's folder) says, and starts it.\n"
      "\n"
      "Switches (also written -switch or --switch, in any letter case, before or after SCRIPT):\n";
  for (const SwitchSpec& spec : kSwitches) {
    std::string shown = "  " + Shown(spec);
    shown.resize(std::max(kColumn, shown.size() + 1), ' ');
    text += shown + spec.Help + "\n";
  }
  text += "\nExit codes:\n";
  for (const ExitCodeSpec& code : kExitCodes) {
    text += "  " + std::to_string(code.Code) + "  " + code.Meaning + "\n";
  }
  return text;
}

}  // namespace kestrun
