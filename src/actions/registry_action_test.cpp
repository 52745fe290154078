// Reg items: the data encodings and integer reading, the Update comparison, the value
// decisions, and the key steps of the item procedure, over a registry kept in memory.
#include "actions/registry_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "fake_console.h"
#include "memory_machine.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "base/run_context.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

using platform::RegRoot;
using Texts = std::vector<std::string>;

std::string Dword(uint32_t bits) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(EncodeRegistryValue, ConvertsTheTextByTypeLetter) {
  struct Row {
    char type;
    std::string text;
    uint32_t registryType;
    std::string bytes;
  };
  const Row rows[] = {
      {'S', "abc", platform::kRegSz, std::string("abc\0", 4)},
      {'S', "", platform::kRegSz, std::string(1, '\0')},
      {'M', std::string("a\0b\0", 4), platform::kRegMultiSz, std::string("a\0b\0\0", 5)},
      {'I', "12", platform::kRegDword, Dword(12)},
      {'B', "", platform::kRegBinary, ""},
      {'B', std::string("\x01\0\xFF", 3), platform::kRegBinary, std::string("\x01\0\xFF", 3)},
      {'X', "ab", platform::kRegBinary, "ab"},  // any other letter is binary
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.type) + " '" + row.text + "'");
    const RegistryData data = EncodeRegistryValue(row.type, row.text);
    EXPECT_EQ(data.Type, row.registryType);
    EXPECT_EQ(data.Bytes, row.bytes);
  }
}

TEST(EncodeRegistryValue, ReadsIntegersOrZero) {
  struct Row {
    const char* text;
    uint32_t bits;
  };
  const Row rows[] = {
      {"12", 12},
      {"+12", 12},
      {"$C", 12},
      {"$c", 12},
      {"x0C", 12},
      {"X0C", 12},
      {"0xC", 12},
      {"0XC", 12},
      {"  12", 12},
      {"012", 12},
      {"-1", 0xFFFFFFFF},
      {"-$10", 0xFFFFFFF0},
      {"$FFFFFFFF", 0xFFFFFFFF},
      {"2147483647", 0x7FFFFFFF},
      {"-2147483648", 0x80000000},
      {"2147483648", 0},
      {"$100000000", 0},
      {"abc", 0},
      {"", 0},
      {"12 ", 0},
      {"1 2", 0},
      {"$", 0},
      {"0x", 0},
      {"- 5", 0},
      {"+", 0},
      {"\t12", 0},
      {"12abc", 0},
      {"1.5", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("'") + row.text + "'");
    EXPECT_EQ(EncodeRegistryValue('I', row.text).Bytes, Dword(row.bits));
  }
}

TEST(RegistryValueDiffers, TestsTypeSizeNumberAndBytes) {
  struct Row {
    const char* name;
    uint32_t storedType;
    std::string stored;
    char type;
    std::string text;
    bool differs;
  };
  using namespace platform;
  const Row rows[] = {
      {"same text", kRegSz, std::string("abc\0", 4), 'S', "abc", false},
      {"other type, same bytes", kRegExpandSz, std::string("abc\0", 4), 'S', "abc", true},
      {"other letter case", kRegSz, std::string("ABC\0", 4), 'S', "abc", true},
      {"text stored without its zero byte", kRegSz, "abc", 'S', "abc", true},
      {"final byte of a text is not compared", kRegSz, "abcX", 'S', "abc", false},
      {"multi-string equal", kRegMultiSz, std::string("a\0b\0\0", 5), 'M', std::string("a\0b\0", 4),
       false},
      {"multi-string differs inside", kRegMultiSz, std::string("a\0c\0\0", 5), 'M',
       std::string("a\0b\0", 4), true},
      {"binary equal", kRegBinary, "\x01\x02", 'B', "\x01\x02", false},
      {"binary longer", kRegBinary, "\x01\x02\x03", 'B', "\x01\x02", true},
      {"binary empty", kRegBinary, "", 'B', "", false},
      {"number equal", kRegDword, Dword(12), 'I', "$C", false},
      {"number differs", kRegDword, Dword(13), 'I', "12", true},
      {"number stored in 8 bytes: size not compared", kRegDword, Dword(12) + Dword(7), 'I', "12",
       false},
      {"number stored as text", kRegSz, std::string("12\0", 3), 'I', "12", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        RegistryValueDiffers(row.storedType, row.stored, EncodeRegistryValue(row.type, row.text)),
        row.differs);
  }
}

class RegistryActionTest : public ::testing::Test {
 protected:
  RegistryActionTest() : console_(true) { Fresh(); }

  /// A fresh run record over a fresh machine in memory.
  void Fresh() {
    ctx = testing::NewRunRecord();
    machine_ = &testing::UseMemoryMachine(ctx);
    console_.console = testing::FakeConsole(true);
  }

  /// The script's spelling of a key below the test's own key.
  std::string Path(const std::string& sub = "") { return "HKCU\\" + base_ + sub; }

  void Store(const std::string& name, uint32_t type, const std::string& bytes,
             const std::string& sub = "") {
    machine_->PutValue(RegRoot::CurrentUser, base_ + sub, name, type, bytes);
  }

  /// The stored value, whatever its length; nullopt when it is missing.
  std::optional<std::pair<uint32_t, std::string>> Stored(const std::string& name,
                                                         const std::string& sub = "") {
    const auto value = machine_->Value(RegRoot::CurrentUser, base_ + sub, name);
    if (!value) return std::nullopt;
    return std::make_pair(value->Type, value->Data);
  }

  bool KeyExists(const std::string& sub) {
    return machine_->KeyExists(RegRoot::CurrentUser, base_ + sub);
  }

  /// One value step on the test's key, opened for reading as the item procedure leaves it.
  void ApplyValue(const std::string& name, const std::string& value, ActionMode mode, char type) {
    RegItemState state;
    state.KeyPath = Path();
    ASSERT_EQ(machine_->RegCreate(RegRoot::CurrentUser, base_, platform::kKeyRead, state.Key), 0u);
    ApplyRegistryValue(ctx, state, name, value, mode, type);
    if (state.OpenedForWriting) machine_->RegFlush(state.Key);
    machine_->RegClose(state.Key);
  }

  ItemRef Item(const std::string& keyPath, const Texts& keys, ActionMode mode) {
    return temp_.WriteItem("Reg", keyPath, keys, mode);
  }

  Texts Lines() {
    Flush();
    return testing::TranscriptLines(console_.console.Stream());
  }

  static std::string ValueLine(const std::string& name, const std::string& marker) {
    return "       value \"" + name + "\" [" + marker + "]";
  }
  static std::string ErrorLine(uint32_t code) { return "ERROR: " + platform::CleanErrorText(code); }

  // Short enough for the labels to keep their markers on the same line.
  const std::string base_ = "Software\\KT\\1";
  testing::MemoryMachine* machine_ = nullptr;
  testing::TempFolder temp_;
  testing::ConsoleFixture console_;
  RunContext& ctx = console_.ctx;
};

TEST_F(RegistryActionTest, DecidesByModeAndStoredValue) {
  using namespace platform;
  using Value = std::optional<std::pair<uint32_t, std::string>>;
  const std::string big(300, 'b');
  struct Row {
    const char* name;
    Value before;
    ActionMode mode;
    char type;
    std::string text;
    Value after;
    bool written;
  };
  const Row rows[] = {
      {"Insert writes a missing value", std::nullopt, ActionMode::Insert, 'S', "abc",
       std::make_pair(kRegSz, std::string("abc\0", 4)), true},
      {"Insert leaves other data alone", std::make_pair(kRegSz, std::string("old\0", 4)),
       ActionMode::Insert, 'S', "new", std::make_pair(kRegSz, std::string("old\0", 4)), false},
      {"Update rewrites other data", std::make_pair(kRegSz, std::string("old\0", 4)),
       ActionMode::Update, 'S', "new", std::make_pair(kRegSz, std::string("new\0", 4)), true},
      {"Update leaves equal data alone", std::make_pair(kRegSz, std::string("new\0", 4)),
       ActionMode::Update, 'S', "new", std::make_pair(kRegSz, std::string("new\0", 4)), false},
      {"Update rewrites REG_EXPAND_SZ as REG_SZ",
       std::make_pair(kRegExpandSz, std::string("C:\\Tools\0", 9)), ActionMode::Update, 'S',
       "C:\\Tools", std::make_pair(kRegSz, std::string("C:\\Tools\0", 9)), true},
      {"Update: 12 equals $C", std::make_pair(kRegDword, Dword(12)), ActionMode::Update, 'I', "$C",
       std::make_pair(kRegDword, Dword(12)), false},
      {"Update: 12 equals +12", std::make_pair(kRegDword, Dword(12)), ActionMode::Update, 'I',
       "+12", std::make_pair(kRegDword, Dword(12)), false},
      {"Update: abc is the number 0", std::make_pair(kRegDword, Dword(5)), ActionMode::Update, 'I',
       "abc", std::make_pair(kRegDword, Dword(0)), true},
      {"Update: empty text as one zero byte", std::nullopt, ActionMode::Update, 'S', "",
       std::make_pair(kRegSz, std::string(1, '\0')), true},
      {"Update: empty binary has no data", std::nullopt, ActionMode::Update, 'B', "",
       std::make_pair(kRegBinary, std::string()), true},
      {"Update: multi-string through escapes", std::nullopt, ActionMode::Update, 'M', "a\\0b\\0",
       std::make_pair(kRegMultiSz, std::string("a\0b\0\0", 5)), true},
      {"Update: binary bytes through escapes", std::nullopt, ActionMode::Update, 'B', "\\1\\0\\255",
       std::make_pair(kRegBinary, std::string("\x01\0\xFF", 3)), true},
      {"Insert leaves a value over 260 bytes", std::make_pair(kRegBinary, big), ActionMode::Insert,
       'B', "short", std::make_pair(kRegBinary, big), false},
      {"Update leaves an equal value over 260 bytes", std::make_pair(kRegBinary, big),
       ActionMode::Update, 'B', big, std::make_pair(kRegBinary, big), false},
      {"Update rewrites a value over 260 bytes that differs at its end",
       std::make_pair(kRegBinary, big), ActionMode::Update, 'B', big.substr(1) + "c",
       std::make_pair(kRegBinary, big.substr(1) + "c"), true},
      {"Delete removes a present value", std::make_pair(kRegSz, std::string("x\0", 2)),
       ActionMode::Delete, 'S', "", std::nullopt, true},
      {"Delete of a missing value prints nothing", std::nullopt, ActionMode::Delete, 'S', "",
       std::nullopt, false},
      {"Delete removes a value over 260 bytes", std::make_pair(kRegBinary, big), ActionMode::Delete,
       'S', "", std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    if (row.before) {
      Store("Name", row.before->first, row.before->second);
    }
    ApplyValue("Name", row.text, row.mode, row.type);
    EXPECT_TRUE(ctx.Success);
    EXPECT_EQ(Stored("Name"), row.after);
    EXPECT_EQ(Lines(), row.written ? Texts{ValueLine("Name", "OK")} : Texts{});
  }
}

TEST_F(RegistryActionTest, DefaultNameInAnyCaseAddressesTheUnnamedValue) {
  ctx.ConstTable.push_back(TConst{"dflt", "%Default%"});
  ApplyValue("%DEFAULT%", "one", ActionMode::Update, 'S');
  EXPECT_EQ(Stored(""), std::make_pair(platform::kRegSz, std::string("one\0", 4)));
  // Also when a constant spells it.
  ApplyValue("%dflt%", "two", ActionMode::Update, 'S');
  EXPECT_EQ(Stored(""), std::make_pair(platform::kRegSz, std::string("two\0", 4)));
  EXPECT_EQ(Lines(), (Texts{ValueLine("", "OK"), ValueLine("", "OK")}));
}

TEST_F(RegistryActionTest, InsertItemCreatesTheKeyAndWritesItsValues) {
  RegItem(ctx, Item(Path("\\A\\B"),
                    {"Reg1Val1Name=Text", "Reg1Val1Value=hello", "Reg1Val2Name=Count",
                     "Reg1Val2Type=integer", "Reg1Val2Value=$10", "Reg1Val4Name=Late"},
                    ActionMode::Insert));
  EXPECT_TRUE(ctx.Success);
  EXPECT_EQ(Stored("Text", "\\A\\B"), std::make_pair(platform::kRegSz, std::string("hello\0", 6)));
  EXPECT_EQ(Stored("Count", "\\A\\B"), std::make_pair(platform::kRegDword, Dword(16)));
  EXPECT_EQ(Stored("Late", "\\A\\B"), std::nullopt);
  EXPECT_EQ(Lines(), (Texts{"    -> " + Path("\\A\\B") + "...", ValueLine("Text", "OK"),
                            ValueLine("Count", "OK")}));
}

TEST_F(RegistryActionTest, ItemWithoutValuesMarksTheKeyItMakesOrDeletes) {
  // Insert creates the key: a change, shown with its marker.
  RegItem(ctx, Item(Path("\\K"), {}, ActionMode::Insert));
  EXPECT_TRUE(ctx.Success);
  EXPECT_TRUE(KeyExists("\\K"));
  // A key that is there already only ends its label line, in Insert as in Update.
  RegItem(ctx, Item(Path("\\K"), {}, ActionMode::Insert));
  RegItem(ctx, Item(Path("\\K"), {}, ActionMode::Update));
  // Delete with a value deletes only that value.
  Store("V", platform::kRegSz, std::string("x\0", 2), "\\K");
  RegItem(ctx, Item(Path("\\K"), {"Reg1Val1Name=V"}, ActionMode::Delete));
  EXPECT_TRUE(KeyExists("\\K"));
  EXPECT_EQ(Stored("V", "\\K"), std::nullopt);
  // Delete without values deletes the key, with its marker.
  RegItem(ctx, Item(Path("\\K"), {}, ActionMode::Delete));
  EXPECT_TRUE(ctx.Success);
  EXPECT_FALSE(KeyExists("\\K"));
  const std::string label = "    -> " + Path("\\K") + "...";
  EXPECT_EQ(Lines(),
            (Texts{label + " [OK]", label, label, label, ValueLine("V", "OK"), label + " [OK]"}));
}

TEST_F(RegistryActionTest, DeletingAKeyWithSubkeysFailsAndStops) {
  Store("V", platform::kRegSz, std::string("x\0", 2), "\\P");
  Store("V", platform::kRegSz, std::string("x\0", 2), "\\P\\C");
  RegItem(ctx, Item(Path("\\P"), {}, ActionMode::Delete));
  EXPECT_FALSE(ctx.Success);
  EXPECT_TRUE(KeyExists("\\P\\C"));
  EXPECT_EQ(Lines(),
            (Texts{"    -> " + Path("\\P") + "... [FAILED]", ErrorLine(util::kErrorAccessDenied)}));
}

TEST_F(RegistryActionTest, DeleteOfAMissingKeyIsSilent) {
  const std::vector<std::string> withValue{"Reg1Val1Name=V"}, withoutValues{};
  for (const auto* fields : {&withValue, &withoutValues}) {
    SCOPED_TRACE(fields->size());
    ctx.PendingKindHeader = "   registry keys:";
    RegItem(ctx, Item(Path("\\Missing"), *fields, ActionMode::Delete));
    EXPECT_TRUE(ctx.Success);
    EXPECT_EQ(Lines(), Texts{});
    EXPECT_EQ(ctx.PendingKindHeader, "   registry keys:");
    EXPECT_FALSE(KeyExists("\\Missing"));
  }
}

TEST_F(RegistryActionTest, EmptyKeyPathFailsWithoutLabel) {
  ctx.ConstTable.push_back(TConst{"nothing", ""});
  ctx.PendingKindHeader = "   registry keys:";
  RegItem(ctx, Item("%nothing%", {"Reg1Val1Name=V", "Reg1Val1Value=x"}, ActionMode::Update));
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(ctx.LastErrorCode, static_cast<int32_t>(util::kErrorInvalidHandle));
  EXPECT_EQ(Lines(), (Texts{" [FAILED]", ErrorLine(util::kErrorInvalidHandle)}));
}

}  // namespace
}  // namespace kestrun
