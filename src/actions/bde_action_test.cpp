// Tests of the BDEAlias action against a scripted engine: the calls it makes, their arguments,
// and what the console shows.
#include "actions/bde_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "machine/plan_machine.h"
#include "console/report.h"
#include "fake_console.h"
#include "base/run_context.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

// The scripted engine: a list of aliases, the answer of each call by its name, and a log of the
// calls with their arguments.
struct Script {
  // The names FakeGetNextRecord hands out, in this order; a test puts "DBDEMOS" here or leaves it
  // out to choose whether the alias exists.
  std::vector<std::string> aliases;
  // Keyed by call name ("Init", "Open", "Close", "Delete", "Add", "Save", "Exit"); a call with no
  // entry answers 0, so a test scripts only the calls that must fail.
  std::map<std::string, uint16_t> answers;
  // The error texts by code for FakeGetErrorString; a code missing here makes it answer 1, which
  // CheckBdeResult turns into the not-installed message.
  std::map<uint16_t, std::string> texts;
  std::vector<std::string> log;
  // Position in aliases; FakeOpenDatabaseList sets it back to 0, so each lookup reads the list
  // from its start.
  size_t next = 0;
};
// The fakes are plain function pointers with no context argument, so they reach the test's script
// through this global; the fixture sets it and clears it on destruction.
Script* gScript = nullptr;

// Arguments are rendered as text so that a whole call can be compared as one log string; Pointer
// only tells null from set, so no address ever enters the log.
std::string Text(const char* text) { return text == nullptr ? "null" : text; }
std::string Pointer(const void* p) { return p == nullptr ? "null" : "set"; }

// The entry is logged before the answer is looked up, so a call that fails still shows in the log.
uint16_t Answer(const std::string& call, const std::string& entry) {
  gScript->log.push_back(entry);
  const auto it = gScript->answers.find(call);
  return it == gScript->answers.end() ? 0 : it->second;
}

uint16_t KESTRUN_WINAPI FakeInitFn(uint16_t version, void* environment) {
  return Answer("Init", "Init " + std::to_string(version) + " " + Pointer(environment));
}
// Goes around Answer: its result depends on whether texts holds the code, not on answers.
uint16_t KESTRUN_WINAPI FakeGetErrorString(uint16_t code, char* text) {
  gScript->log.push_back("Text " + std::to_string(code));
  const auto it = gScript->texts.find(code);
  if (it == gScript->texts.end()) return 1;
  std::strcpy(text, it->second.c_str());
  return 0;
}
// The cursor handed out is the script itself, so FakeGetNextRecord can tell whether it got back
// the cursor of this Open; it is set even when Open is scripted to fail.
uint16_t KESTRUN_WINAPI FakeOpenDatabaseList(void** cursor) {
  gScript->next = 0;
  *cursor = gScript;
  return Answer("Open", "Open");
}
// Fills the whole kilobyte, as the engine's own records are longer than the name.
uint16_t KESTRUN_WINAPI FakeGetNextRecord(void* cursor, int32_t lock, unsigned char* record,
                                          void* properties) {
  // Lock and properties are logged so a test can check that the lookup passes 0 and null.
  gScript->log.push_back("Next " + std::to_string(lock) + " " + Pointer(properties));
  if (cursor != gScript) return 1;
  // Any non-zero answer ends the lookup's loop; 8706 is just the answer once all names are given.
  if (gScript->next >= gScript->aliases.size()) return 8706;
  // Filling all 1024 bytes with 'x' leaves no zeros after the terminator, so the lookup must stop
  // at the first zero inside the 32-byte name field to match.
  std::memset(record, 'x', 1024);
  const std::string& name = gScript->aliases[gScript->next++];
  std::memcpy(record, name.c_str(), name.size() + 1);
  return 0;
}
uint16_t KESTRUN_WINAPI FakeCloseCursor(void** cursor) {
  // "Close set" in the log shows that the cursor from Open reached Close; the cursor is then
  // cleared.
  const uint16_t code = Answer("Close", "Close " + Pointer(*cursor));
  *cursor = nullptr;
  return code;
}
uint16_t KESTRUN_WINAPI FakeDeleteAlias(void* config, const char* name) {
  return Answer("Delete", "Delete " + Pointer(config) + " " + Text(name));
}
uint16_t KESTRUN_WINAPI FakeAddAlias(void* config, const char* name, const char* type,
                                     const char* params, int32_t persistent) {
  return Answer("Add", "Add " + Pointer(config) + " " + Text(name) + "|" + Text(type) + "|" +
                           Text(params) + "|" + std::to_string(persistent));
}
uint16_t KESTRUN_WINAPI FakeCfgSave(void* config, const char* file, int32_t persistent) {
  return Answer("Save",
                "Save " + Pointer(config) + " " + Text(file) + " " + std::to_string(persistent));
}
uint16_t KESTRUN_WINAPI FakeExit() { return Answer("Exit", "Exit"); }

// Brace order follows the fields of BdeEngine, the same order as the engine table in the action
// file.
const BdeEngine kFakeEngine = {FakeInitFn,        FakeGetErrorString, FakeOpenDatabaseList,
                               FakeGetNextRecord, FakeCloseCursor,    FakeDeleteAlias,
                               FakeAddAlias,      FakeCfgSave,        FakeExit};

// The line of a label with its marker at column 45, as a redirected console shows it.
std::string Marked(const std::string& label, const std::string& marker) {
  // Pads the label so the bracket lands at kMarkerColumn; for "    -> DBDEMOS..." (17 characters)
  // and the column 45 of the comment above, 27 spaces follow.
  return label + std::string(kMarkerColumn - 1 - label.size(), ' ') + "[" + marker + "]\n";
}
std::string Ok(const std::string& label) { return Marked(label, "  OK  "); }
std::string Failed(const std::string& label, const std::string& message) {
  // A failure shows the marker, then the error after a blank line, then the pause prompt.
  return Marked(label, " FAILED ") + "\nERROR: " + message + "\n\nPress any key to continue...\n";
}
std::string Label(const std::string& name) { return "    -> " + name + "..."; }

class BdeActionTest : public ::testing::Test {
 protected:
  BdeActionTest() {
    // Runs after the members are built, replacing the default run record with one that uses the
    // fake engine.
    Restart();
    script_.aliases = {"Other", "DBDEMOS"};
    gScript = &script_;
  }
  // Cleared so that no later test reaches a script that has been destroyed.
  ~BdeActionTest() override { gScript = nullptr; }

  // A fresh run record and console, for one more case within a test.
  void Restart() {
    // The console fixture is built anew so that Output shows only the current case.
    fixture_.emplace(true);
    ctx = testing::NewRunRecord();
    // UseBdeEngine also drops any engine already loaded, so the new record's first call takes the
    // fake.
    UseBdeEngine(ctx, &kFakeEngine);
  }

  // The console transcript with LF line ends.
  std::string Output() {
    // Flushed first so output still held back is in the transcript.
    Flush();
    std::string text = fixture_->console.Stream();
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }
  // The calls other than the reading of the list.
  std::vector<std::string> Changes() const {
    std::vector<std::string> calls;
    for (const std::string& entry : script_.log) {
      // rfind(prefix, 0) is a starts-with test; Text, Init, Add, Delete, Save and Exit entries are
      // kept.
      if (entry.rfind("Next", 0) != 0 && entry.rfind("Open", 0) != 0 &&
          entry.rfind("Close", 0) != 0) {
        calls.push_back(entry);
      }
    }
    return calls;
  }

  // Optional so that Restart can put a fresh fixture in place of the old one.
  std::optional<testing::ConsoleFixture> fixture_;
  RunContext ctx = testing::NewRunRecord();
  Script script_;
};

TEST_F(BdeActionTest, FollowsTheTableOfModes) {
  const std::string add = "Add null DBDEMOS|PARADOX|PATH:X|-1";
  const std::string del = "Delete null DBDEMOS";
  // A probe is never saved, so it passes 0 as persistence where the real add passes -1.
  const std::string probe = "Add null ~KestrunProbe|PARADOX|PATH:X|0";
  const std::string dropProbe = "Delete null ~KestrunProbe";
  const struct {
    const char* name;
    ActionMode mode;
    bool exists;
    std::vector<std::string> changes;
    bool printed;
  } rows[] = {
      {"Insert, alias exists", ActionMode::Insert, true, {}, false},
      {"Insert, alias absent", ActionMode::Insert, false, {add}, true},
      {"Update, alias exists", ActionMode::Update, true, {probe, dropProbe, del, add}, true},
      {"Update, alias absent", ActionMode::Update, false, {add}, true},
      {"Delete, alias exists", ActionMode::Delete, true, {del}, true},
      {"Delete, alias absent", ActionMode::Delete, false, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    // Each row gets an empty log and its own list of aliases.
    script_ = Script{};
    script_.aliases = row.exists ? std::vector<std::string>{"Other", "DBDEMOS"}
                                 : std::vector<std::string>{"Other"};
    ApplyBdeAlias(ctx, "DBDEMOS", "PARADOX;PATH:X", row.mode);
    EXPECT_EQ(Changes(), row.changes);
    // One label and one OK, also when Update deletes and adds.
    EXPECT_EQ(Output(), row.printed ? Ok(Label("DBDEMOS")) : "");
    EXPECT_TRUE(ctx.Success);
    // Every lookup closes its cursor.
    EXPECT_EQ(script_.log.front(), "Open");
    EXPECT_NE(std::find(script_.log.begin(), script_.log.end(), "Close set"), script_.log.end());
  }
}

TEST_F(BdeActionTest, ReadsTheListWithoutLockOrPropertiesAndStopsAtTheAlias) {
  // DBDEMOS is second, so two Next calls are expected and "B" is never read.
  script_.aliases = {"A", "DBDEMOS", "B"};
  ApplyBdeAlias(ctx, "DBDEMOS", "", ActionMode::Insert);
  EXPECT_EQ(script_.log,
            (std::vector<std::string>{"Open", "Next 0 null", "Next 0 null", "Close set"}));
}

TEST_F(BdeActionTest, ComparesNamesExactlyAndLetsTheEngineDecide) {
  script_.answers["Add"] = 9008;
  script_.texts[9008] = "The alias already exists.";
  // "dbdemos" does not match "DBDEMOS", so an Insert adds it and the engine's refusal (9008) is
  // reported with its text.
  ApplyBdeAlias(ctx, "dbdemos", "", ActionMode::Insert);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Add null dbdemos|||-1", "Text 9008"}));
  EXPECT_EQ(Output(), Failed(Label("dbdemos"), "The alias already exists."));
  EXPECT_FALSE(ctx.Success);
}

TEST_F(BdeActionTest, SplitsTheParamsAtTheFirstSemicolon) {
  ctx.ConstTable.push_back({"drv", "PARADOX"});
  ctx.ConstTable.push_back({"dir", "C:\\DATA"});
  const struct {
    const char* params;
    const char* type;
    const char* list;
  } rows[] = {
      {"PATH:X", "", "PATH:X"},
      {";PATH:X", "", "PATH:X"},
      {"PARADOX;PATH:X;LANGDRIVER:y;", "PARADOX", "PATH:X;LANGDRIVER:y;"},
      {"", "", ""},
      {";", "", ""},
      // Escapes are decoded before the split, then constants are substituted.
      {"\\59PATH:X", "", "PATH:X"},
      {"%drv%;PATH:%dir%\\59x", "PARADOX", "PATH:C:\\DATA;x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    // The log is cleared per row but the run record is kept; NEW is never in the list, so each row
    // makes one add.
    script_.log.clear();
    ApplyBdeAlias(ctx, "NEW", row.params, ActionMode::Insert);
    EXPECT_EQ(Changes(), std::vector<std::string>{std::string("Add null NEW|") + row.type + "|" +
                                                  row.list + "|-1"});
  }
}

TEST_F(BdeActionTest, SubstitutesTheNameButDecodesNoEscapesInIt) {
  ctx.ConstTable.push_back({"app", "Shop"});
  // The constant is substituted in the name, while "\65" stays as it is and reaches the engine
  // literally.
  ApplyBdeAlias(ctx, "%app%\\65", "", ActionMode::Insert);
  EXPECT_EQ(Changes(), std::vector<std::string>{"Add null Shop\\65|||-1"});
  EXPECT_EQ(Output(), Ok(Label("Shop\\65")));
}

TEST_F(BdeActionTest, GoesOnAfterAFailedDeletion) {
  script_.answers["Delete"] = 9009;
  script_.texts[9009] = "The alias does not exist.";
  // The alias exists and the probe succeeds, so the deletion is tried and fails with 9009.
  ApplyBdeAlias(ctx, "DBDEMOS", "PATH:X", ActionMode::Update);
  // The add is made all the same; no OK follows once the run has failed.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Add null ~KestrunProbe||PATH:X|0",
                                                 "Delete null ~KestrunProbe", "Delete null DBDEMOS",
                                                 "Text 9009", "Add null DBDEMOS||PATH:X|-1"}));
  // Success is false after the failed deletion, so the add that follows prints no OK.
  EXPECT_EQ(Output(), Failed(Label("DBDEMOS"), "The alias does not exist."));
  EXPECT_FALSE(ctx.Success);
}

TEST_F(BdeActionTest, UpdateThatTheEngineRefusesKeepsTheAlias) {
  script_.answers["Add"] = 9012;
  script_.texts[9012] = "Unknown driver type.";
  // The probe add answers 9012, so ApplyBdeAlias returns before the real deletion.
  ApplyBdeAlias(ctx, "DBDEMOS", "DBASSE;PATH:X", ActionMode::Update);
  // Only the session-only probe was tried: the alias was never deleted.
  EXPECT_EQ(Changes(),
            (std::vector<std::string>{"Add null ~KestrunProbe|DBASSE|PATH:X|0", "Text 9012"}));
  EXPECT_EQ(Output(), Failed(Label("DBDEMOS"), "Unknown driver type."));
  EXPECT_FALSE(ctx.Success);
}

TEST_F(BdeActionTest, AListThatCannotBeOpenedHoldsNoAlias) {
  script_.answers["Open"] = 77;
  script_.texts[77] = "No list.";
  // Open answers 77, so the lookup returns before reading or closing and the alias counts as
  // absent; Update then only adds.
  ApplyBdeAlias(ctx, "DBDEMOS", "", ActionMode::Update);
  // The failure has no label of its own; the add follows as for an absent alias.
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open", "Text 77", "Add null DBDEMOS|||-1"}));
  // The list failure is reported before any label exists; the label then shows without a marker
  // since the run has already failed.
  EXPECT_EQ(Output(), Failed("", "No list.") + Label("DBDEMOS"));
  EXPECT_FALSE(ctx.Success);
}

TEST_F(BdeActionTest, RefusesAParameterListTooLongForTheEngine) {
  ctx.ConstTable.push_back({"long", std::string(255, 'p')});
  // 259 characters still fit.
  ApplyBdeAlias(ctx, "NEW", "T;%long%four", ActionMode::Insert);
  EXPECT_EQ(Changes().size(), 1u);
  EXPECT_TRUE(ctx.Success);
  // One more, and an existing alias is left as it is.
  script_.log.clear();
  // A fresh run record restores Success, so the constant table must be filled again.
  Restart();
  ctx.ConstTable.push_back({"long", std::string(255, 'p')});
  // With "fives" the list has 260 characters, so the item fails before the lookup's alias is
  // touched and no probe is tried.
  ApplyBdeAlias(ctx, "DBDEMOS", "T;%long%fives", ActionMode::Update);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Output(), Failed(Label("DBDEMOS"),
                             "The parameter list of the alias is longer than 259 characters."));
  EXPECT_FALSE(ctx.Success);
}

TEST_F(BdeActionTest, ChecksResultsWithTheEngineTexts) {
  const struct {
    const char* name;
    std::map<uint16_t, std::string> texts;
    const char* message;
  } rows[] = {
      {"engine text", {{9001, "Engine says no."}}, "Engine says no."},
      {"no text to be had", {}, "BDE is not installed or corrupted."},
      {"empty text", {{9001, ""}}, "BDE error 9001."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    script_.texts = row.texts;
    // Printing a label first gives the failure marker a line to end.
    Print("label");
    EXPECT_FALSE(CheckBdeResult(ctx, 9001));
    EXPECT_FALSE(ctx.Success);
    EXPECT_EQ(Output(), Failed("label", row.message));
  }
  // This record uses no fake engine: a code of 0 returns true before any engine call is made.
  ctx = testing::NewRunRecord();
  EXPECT_TRUE(CheckBdeResult(ctx, 0));
  EXPECT_TRUE(ctx.Success);
}

class BdeItemTest : public BdeActionTest {
 protected:
  ItemRef Item(const std::string& key, const std::string& alias,
               ActionMode mode = ActionMode::Insert) {
    // Items read their Params field from the script file written below; BDEAlias2 has none, so its
    // add passes empty type and list.
    return ItemRef{scriptPath_, "Insert", key, alias, mode};
  }
  testing::TempFolder folder_;
  std::string scriptPath_ =
      folder_.Write("update.ini",
                    "[Insert]\r\nBDEAlias1=A\r\nBDEAlias1Params=PARADOX;PATH:A\r\n"
                    "BDEAlias2=B\r\n");
};

TEST_F(BdeItemTest, StartsTheEngineOnceBeforeThePendingHeaders) {
  ctx.PendingSectionHeader = "=> Inserting";
  ctx.PendingKindHeader = "   BDE aliases:";
  BdeAliasItem(ctx, Item("BDEAlias1", "A"));
  // The second item makes no Init, as BdeInitialized is already set.
  BdeAliasItem(ctx, Item("BDEAlias2", "B"));
  EXPECT_TRUE(ctx.BdeInitialized);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Init 500 null", "Add null A|PARADOX|PATH:A|-1",
                                                 "Add null B|||-1"}));
  // The initialization line is printed straight to the console, ahead of the pending headers that
  // wait for A's label.
  EXPECT_EQ(Output(), Ok("   BDE initialization...") + "=> Inserting\n   BDE aliases:\n" +
                          Ok(Label("A")) + Ok(Label("B")));
}

TEST_F(BdeItemTest, AppliesTheItemAlsoWhenTheStartFailed) {
  script_.answers["Init"] = 9004;
  script_.texts[9004] = "No configuration.";
  // Init answers 9004, so BdeInitialized stays false, yet the alias is still added.
  BdeAliasItem(ctx, Item("BDEAlias1", "A"));
  EXPECT_FALSE(ctx.BdeInitialized);
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Init 500 null", "Text 9004",
                                                 "Add null A|PARADOX|PATH:A|-1"}));
  EXPECT_EQ(Output(), Failed("   BDE initialization...", "No configuration.") + Label("A"));
}

TEST_F(BdeItemTest, AnEngineWithoutAllItsCallsAnswersNothingButFailures) {
  BdeEngine partial = kFakeEngine;
  // Without Exit the engine counts as incomplete, so every call goes to the missing-engine table,
  // which answers a non-zero code.
  partial.Exit = nullptr;
  UseBdeEngine(ctx, &partial);
  ctx.PendingKindHeader = "   BDE aliases:";
  BdeAliasItem(ctx, Item("BDEAlias1", "A"));
  // Not one call reaches the library.
  EXPECT_TRUE(script_.log.empty());
  EXPECT_FALSE(ctx.BdeInitialized);
  const std::string kMessage = "BDE is not installed or corrupted.";
  // Three failures: the start, the list lookup (no label of its own) and the add; each has no
  // text, as GetErrorString fails too.
  EXPECT_EQ(Output(), Failed("   BDE initialization...", kMessage) + Failed("", kMessage) +
                          "   BDE aliases:\n" + Failed(Label("A"), kMessage));
}

TEST_F(BdeActionTest, SavesAndClosesTheEngine) {
  SaveBdeConfiguration(ctx);
  // The save passes no configuration, no file and -1 for persistence; Exit comes from the guard in
  // SaveBdeConfiguration.
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Save null null -1", "Exit"}));
  EXPECT_EQ(Output(), Ok("=> Saving BDE configuration..."));
  EXPECT_TRUE(ctx.Success);
}

TEST_F(BdeActionTest, ClosesTheEngineAlsoWhenTheSaveFails) {
  script_.answers["Save"] = 9006;
  script_.texts[9006] = "Read-only.";
  SaveBdeConfiguration(ctx);
  // The failed save's text is fetched, and Exit still follows.
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Save null null -1", "Text 9006", "Exit"}));
  EXPECT_EQ(Output(), Failed("=> Saving BDE configuration...", "Read-only."));
  EXPECT_FALSE(ctx.Success);
}

// A plan, as the run sets one up: the engine's list is read, each change is recorded on the plan
// machine instead of made, and a later item finds what an earlier one planned.
class BdePlanTest : public BdeActionTest {
 protected:
  BdePlanTest() { Plan(); }

  // A fresh plan over a fresh run record.
  void Plan() {
    Restart();
    // The plan wraps Installation(ctx) as it stands in the fresh record, before ctx.Installation
    // is pointed at the plan itself.
    plan_.emplace(Installation(ctx));
    ctx.Installation = &*plan_;
    ctx.Plan = &*plan_;
    ctx.PlanMode = true;
  }
  std::string Planned(const std::string& label) { return Marked(label, " PLAN "); }

  std::optional<PlanMachine> plan_;
};

TEST_F(BdePlanTest, LaterItemsFindWhatThePlanMadeOfTheAlias) {
  const std::string probe = "Add null ~KestrunProbe|PARADOX|PATH:X|0";
  const std::string dropProbe = "Delete null ~KestrunProbe";
  const struct {
    const char* name;
    bool exists;
    std::vector<ActionMode> steps;
    std::vector<std::string> planned;
    std::vector<bool> marked;  // per step: a label with "[ PLAN ]", or nothing shown
    std::vector<std::string> engineCalls;
  } rows[] = {
      {"Insert twice: the second finds the planned alias",
       false,
       {ActionMode::Insert, ActionMode::Insert},
       {"add alias A"},
       {true, false},
       {}},
      {"Insert, then Delete: the delete is planned",
       false,
       {ActionMode::Insert, ActionMode::Delete},
       {"add alias A", "delete alias A"},
       {true, true},
       {}},
      {"Delete twice: the second finds nothing to delete",
       true,
       {ActionMode::Delete, ActionMode::Delete},
       {"delete alias A"},
       {true, false},
       {}},
      {"Delete, then Insert: the insert is planned",
       true,
       {ActionMode::Delete, ActionMode::Insert},
       {"delete alias A", "add alias A"},
       {true, true},
       {}},
      {"Update of an existing alias: only the probe reaches the engine",
       true,
       {ActionMode::Update},
       {"delete alias A", "add alias A"},
       {true},
       {probe, dropProbe}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Plan();
    script_ = Script{};
    script_.aliases =
        row.exists ? std::vector<std::string>{"Other", "A"} : std::vector<std::string>{"Other"};
    std::string expected;
    for (size_t i = 0; i < row.steps.size(); ++i) {
      // The steps of a row share one plan, so a later step's lookup sees what an earlier step
      // planned.
      ApplyBdeAlias(ctx, "A", "PARADOX;PATH:X", row.steps[i]);
      if (row.marked[i]) expected += Planned(Label("A"));
    }
    // The plan holds the descriptions passed to Machine::Change, in order.
    EXPECT_EQ(plan_->Changes(), row.planned);
    EXPECT_EQ(Output(), expected);
    // Changes are recorded, not made; only an Update of an existing alias sends its probe to the
    // engine.
    EXPECT_EQ(Changes(), row.engineCalls);
    EXPECT_TRUE(ctx.Success);
  }
}

TEST_F(BdePlanTest, SavesTheConfigurationOnlyInThePlanAndOnlyAfterAnAliasChange) {
  const struct {
    const char* name;
    bool aliasesChanged;
    std::vector<std::string> planned;
    bool marked;
  } rows[] = {
      {"no alias planned: nothing to save", false, {}, false},
      {"an alias planned: the save is planned", true, {"save the alias configuration"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Plan();
    script_ = Script{};
    ctx.BdeAliasesChanged = row.aliasesChanged;
    // With onlyChanged, the save is planned only when an alias change was recorded.
    SaveBdeConfiguration(ctx, true);
    EXPECT_EQ(plan_->Changes(), row.planned);
    // Only Exit reaches the engine, from the closing guard, whether or not a save was planned.
    EXPECT_EQ(script_.log, std::vector<std::string>{"Exit"});
    const std::string label = "=> Saving BDE configuration...";
    EXPECT_EQ(Output(), row.marked ? Planned(label) : Ok(label));
    EXPECT_TRUE(ctx.Success);
  }
}

}  // namespace
}  // namespace kestrun
