// The walk over sections, computer sections, kinds and items.
#include "engine/dispatcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/report.h"
#include "fake_console.h"
#include "base/run_context.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

// One call of an item procedure as Record saw it; kindHeader is ctx.PendingKindHeader at that
// moment, which the dispatcher sets before the first item of a kind.
struct Call {
  std::string section, key, value;
  ActionMode mode;
  std::string kindHeader;
};

// Record appends to gCalls and fails the item whose key equals gFailOn; the fixture constructor
// empties both, so each test starts with no calls and no failure.
std::vector<Call> gCalls;
std::string gFailOn;

void Record(RunContext& ctx, const ItemRef& item) {
  gCalls.push_back({item.Section, item.ItemKey, item.Value, item.Mode, ctx.PendingKindHeader});
  // Clearing Success makes the dispatcher stop after this item, with no later item, kind, pass or
  // section.
  if (item.ItemKey == gFailOn) ctx.Success = false;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    gCalls.clear();
    gFailOn.clear();
    ctx.ComputerName = "PC7";
  }

  // Writes the script as update.ini, runs the walk and lists each recorded call as section:key;
  // gCalls is not cleared here, so a second Walk in one test lists the calls of both.
  std::vector<std::string> Walk(const std::string& script) {
    RunActionSections(ctx, folder.Write("update.ini", script), procedures);
    std::vector<std::string> keys;
    for (const Call& call : gCalls) keys.push_back(call.section + ":" + call.key);
    return keys;
  }

  testing::ConsoleFixture fx{true};
  testing::TempFolder folder;
  RunContext& ctx = fx.ctx;
  ItemProcedures procedures = [] {
    ItemProcedures all{};
    all.fill(Record);
    return all;
  }();
};

using Keys = std::vector<std::string>;

TEST_F(DispatcherTest, DefaultOrdersOfSectionsAndKinds) {
  // The computer sections are written Insert.pc7 and so on, yet the calls name Insert.PC7: the
  // section is found whatever its case, and the recorded name is the one the dispatcher built.
  std::string script;
  for (const char* section :
       {"Insert", "Insert.pc7", "Update", "Update.PC7", "Delete", "Delete.PC7"}) {
    script += std::string("[") + section + "]\r\n";
    for (const char* stem : {"Text", "BDEAlias", "Ini", "Reg", "File", "Dir"}) {
      script += std::string(stem) + "1=x\r\n";
    }
  }
  // Update's default FRIB and Delete's FDRIB leave out Text1, and Update also leaves out Dir1,
  // although the script has them.
  EXPECT_EQ(
      Walk(script),
      (Keys{
          "Insert:Dir1",      "Insert:File1",        "Insert:Reg1",          "Insert:Ini1",
          "Insert:BDEAlias1", "Insert:Text1",        "Insert.PC7:Dir1",      "Insert.PC7:File1",
          "Insert.PC7:Reg1",  "Insert.PC7:Ini1",     "Insert.PC7:BDEAlias1", "Insert.PC7:Text1",
          "Update:File1",     "Update:Reg1",         "Update:Ini1",          "Update:BDEAlias1",
          "Update.PC7:File1", "Update.PC7:Reg1",     "Update.PC7:Ini1",      "Update.PC7:BDEAlias1",
          "Delete:File1",     "Delete:Dir1",         "Delete:Reg1",          "Delete:Ini1",
          "Delete:BDEAlias1", "Delete.PC7:File1",    "Delete.PC7:Dir1",      "Delete.PC7:Reg1",
          "Delete.PC7:Ini1",  "Delete.PC7:BDEAlias1"}));
  // Insert's two passes make 6 calls each, so Update starts at 12; Update's two passes of 4 put
  // Delete at 20.
  EXPECT_EQ(gCalls[0].mode, ActionMode::Insert);
  EXPECT_EQ(gCalls[12].mode, ActionMode::Update);
  EXPECT_EQ(gCalls[20].mode, ActionMode::Delete);
}

TEST_F(DispatcherTest, OrderKeysIgnoreCaseRepeatAndSkipUnknownLetters) {
  struct Row {
    const char* script;
    Keys keys;
  };
  // di runs Delete before Insert and skips Update; X in IXU is no section letter and is passed
  // over; ff runs the files twice; Q runs nothing; Delete's default has no T.
  const Row rows[] = {
      {"[Options]\nSectionOrder=di\n[Insert]\nFile1=a\n[Update]\nFile1=b\n[Delete]\nFile1=c\n",
       {"Delete:File1", "Insert:File1"}},
      {"[Options]\nSectionOrder=IXU\n[Insert]\nFile1=a\n[Update]\nFile1=b\n[Delete]\nFile1=c\n",
       {"Insert:File1", "Update:File1"}},
      {"[Insert]\nItemOrder=ff\nFile1=a\nFile2=b\nDir1=d\n",
       {"Insert:File1", "Insert:File2", "Insert:File1", "Insert:File2"}},
      {"[Insert]\nItemOrder=FQ\nFile1=a\nDir1=d\n", {"Insert:File1"}},
      // A computer section takes its letter's default, not its main section's ItemOrder.
      {"[Insert]\nItemOrder=F\nFile1=a\nDir1=d\n[Insert.PC7]\nFile1=a\nDir1=d\n",
       {"Insert:File1", "Insert.PC7:Dir1", "Insert.PC7:File1"}},
      {"[Delete]\nText1=t\nFile1=f\n", {"Delete:File1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    gCalls.clear();
    EXPECT_EQ(Walk(row.script), row.keys);
  }
}

TEST_F(DispatcherTest, NumberedItemsEndAtTheFirstGap) {
  // File3 is missing, so File4 is never read; Delete's File2 is not read because File1 is missing.
  // The quotes around b c are gone in the value read.
  EXPECT_EQ(Walk("[Update]\nFile1=a\nFile2=\"b c\"\nFile4=d\n[Delete]\nFile2=x\n"),
            (Keys{"Update:File1", "Update:File2"}));
  EXPECT_EQ(gCalls[1].value, "b c");
  // The kind header is set at the first item only; the report layer empties it when it prints.
  EXPECT_EQ(gCalls[0].kindHeader, "   files:");
}

TEST_F(DispatcherTest, FirstFailureStopsEverythingAfterIt) {
  // The failure at Insert:File1 skips File2, Reg1, the computer pass and Update.
  gFailOn = "File1";
  EXPECT_EQ(Walk("[Insert]\nFile1=a\nFile2=b\nReg1=r\n[Insert.PC7]\nDir1=x\n[Update]\nFile1=c\n"),
            (Keys{"Insert:File1"}));
  EXPECT_FALSE(ctx.Success);
}

void ReportLabel(RunContext& ctx, const ItemRef& item) {
  // Goes through the report layer, so the pending headers print before the label.
  ReportItem(ctx, "    -> " + item.Value + "...");
  ReportOk(ctx);
}

TEST_F(DispatcherTest, ComputerPassHeaders) {
  procedures = {ReportLabel, ReportLabel, ReportLabel, ReportLabel, ReportLabel, ReportLabel};
  // The label "    -> d..." has 11 characters, so with the 33 blanks the marker follows 44
  // characters of the line.
  const std::string ok = std::string(33, ' ') + "[  OK  ]\r\n";
  // Pass 1 printed its header: the computer pass shows the bracketed name alone.
  Walk("[Options]\nSectionOrder=I\n[Insert]\nDir1=d\n[Insert.PC7]\nFile1=f\n");
  // Pass 1 printed nothing: one line holds the section header and the bracketed name.
  Walk("[Options]\nSectionOrder=I\n[Insert.PC7]\nFile1=g\n");
  // The stream holds both walks. The dispatcher appends the bracketed name to whatever section
  // header is still pending: empty once printed, the whole header when not.
  EXPECT_EQ(fx.console.Stream(), "=> Inserting\r\n   directories:\r\n    -> d..." + ok +
                                     " [ PC7 ]\r\n   files:\r\n    -> f..." + ok +
                                     "=> Inserting [ PC7 ]\r\n   files:\r\n    -> g..." + ok);
}

}  // namespace
}  // namespace kestrun
