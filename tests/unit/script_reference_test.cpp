// The script reference names everything of the administrator's surface that the program's
// tables hold: switches, exit codes, [Options] keys, sections, item kinds, flag words, registry
// roots and type letters.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "actions/file_compare.h"
#include "platform/key_path.h"
#include "actions/registry_action.h"
#include "engine/records.h"
#include "run/command_line.h"
#include "script/options.h"

namespace kestrun {
namespace {

// Reads the reference as raw bytes; if the file cannot be opened the result is empty, which the
// test stops on.
std::string Reference() {
  std::ifstream in(KESTRUN_SOURCE_DIR "/docs/script-reference.md", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScriptReference, NamesEveryWordOfTheTables) {
  const std::string text = Reference();
  ASSERT_FALSE(text.empty());
  // Each table entry is turned into the exact markup the reference spells it with, and each must
  // then appear somewhere in the text.
  std::vector<std::string> words;
  for (const SwitchSpec& spec : kSwitches) {
    // Words holds several switch names separated by whitespace, and each becomes its own `/name`.
    std::istringstream each(spec.Words);
    std::string word;
    while (each >> word) words.push_back("`/" + word + "`");
  }
  // Exit codes are looked for as table cells, so code 3 must appear as "| 3 |".
  for (const ExitCodeSpec& code : kExitCodes)
    words.push_back("| " + std::to_string(code.Code) + " |");
  for (const OptionSpec& option : kOptionKeys)
    words.push_back(std::string("`") + option.Key + (option.Numbered ? "1`" : "`"));
  for (const SectionSpec& section : kActionSections) {
    words.push_back(std::string("[") + section.Name + "]");
    words.push_back(std::string("`") + section.DefaultItemOrder + "`");
  }
  for (const KindSpec& kind : kItemKinds) words.push_back(std::string("`") + kind.Stem + "N`");
  for (const char* flag : kFileFlagWords) words.push_back(std::string("`") + flag + "`");
  for (const platform::RegistryRootName& root : platform::kRegistryRoots) {
    // Each root must appear as its full name followed by its brief name in parentheses.
    words.push_back(std::string("`") + root.Full + "` (`" + root.Brief + "`)");
  }
  for (const RegistryTypeLetter& type : kRegistryTypeLetters)
    words.push_back(std::string("`") + type.Letter + "`");
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    // The search looks for a substring, so a word inside longer text also counts.
    EXPECT_NE(text.find(word), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrun
