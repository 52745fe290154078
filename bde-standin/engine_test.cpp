// Tests of the stand-in engine through its exported calls, on a configuration file in a
// temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine.h"
#include "exports.h"

namespace bdestandin {
namespace {

namespace fs = std::filesystem;

// Drives the engine through its exported calls against a configuration file of each test's own,
// seeded with kSeed: one configured PARADOX driver and two aliases. Fixture tests start the
// session with StartEngine on that file and end it in TearDown, so each one begins unstarted. The
// StandinConfig tests use ParseConfig and FormatConfig alone and need no session.
constexpr char kSeed[] =
    "; seeded\n"
    "[Drivers]\n"
    "PARADOX\n"
    "[Aliases]\n"
    "DBDEMOS=STANDARD;PATH:C:\\DATA\n"
    "Shop=PARADOX;PATH:D:\\SHOP;LANGDRIVER:x\n";

// Binary mode, so a comparison with kSeed sees the bytes exactly as written.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class StandinEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder named after the test keeps tests from sharing files; removing it first clears what
    // an earlier run left.
    folder_ = fs::temp_directory_path() /
              ("bdestandin-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    config_ = folder_ / "bdestandin.cfg";
    WriteAll(config_, kSeed);
  }
  void TearDown() override {
    // Ends any session the test left running so the next test can start; after a test that never
    // started, the kNotInitialized answer is ignored.
    DbiExit();
    std::error_code ignored;
    // Gives back the write permission the read-only test takes away; the error_code overloads keep
    // a missing file from throwing.
    fs::permissions(config_, fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  // Calls StartEngine directly so the session reads the temporary file instead of the path
  // DbiInitFn would choose.
  uint16_t Start() { return StartEngine(kInterfaceVersion, config_.string()); }

  // The names of the alias list, read through a cursor.
  std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    void* cursor = nullptr;
    EXPECT_EQ(DbiOpenDatabaseList(&cursor), kOk);
    // Larger than kRecordSize, as the engine writes only kRecordSize bytes.
    unsigned char record[1024];
    // Stops at the first answer other than kOk, normally kEndOfList.
    while (DbiGetNextRecord(cursor, 0, record, nullptr) == kOk) {
      names.emplace_back(reinterpret_cast<const char*>(record));
    }
    EXPECT_EQ(DbiCloseCursor(&cursor), kOk);
    return names;
  }

  fs::path folder_;
  fs::path config_;
};

// The first name holds both field separators and its params hold '%', ';', CR, LF and a tab;
// "[odd" would read as a header if '[' were not escaped; the third alias is not persistent.
TEST(StandinConfig, FormatAndParseKeepEveryCharacter) {
  Config config;
  config.Drivers = {"PARADOX", "INTRBASE"};
  config.Aliases = {{"a=b;c", "PARADOX", "PATH:C:\\x;%TEMP%;\r\n\t end", true},
                    {"[odd", "STANDARD", "", true},
                    {"session", "STANDARD", "x", false}};
  Config read;
  ASSERT_TRUE(ParseConfig(FormatConfig(config), read));
  EXPECT_EQ(read.Drivers, config.Drivers);
  // Aliases that were not added persistently are not written.
  ASSERT_EQ(read.Aliases.size(), 2u);
  // Only the two persistent aliases are compared, field by field.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read.Aliases[i].Name, config.Aliases[i].Name);
    EXPECT_EQ(read.Aliases[i].Type, config.Aliases[i].Type);
    EXPECT_EQ(read.Aliases[i].Params, config.Aliases[i].Params);
  }
}

// CRLF line ends, a comment and a blank line in one text.
TEST(StandinConfig, AcceptsCommentsBlankLinesAndCrLf) {
  Config config;
  ASSERT_TRUE(ParseConfig("; c\r\n\r\n[Drivers]\r\nDBASE\r\n[Aliases]\r\nA=DBASE;P\r\n", config));
  ASSERT_EQ(config.Drivers, std::vector<std::string>{"DBASE"});
  ASSERT_EQ(config.Aliases.size(), 1u);
  EXPECT_EQ(config.Aliases[0].Params, "P");
}

TEST(StandinConfig, RefusesDamagedText) {
  const struct {
    const char* name;
    const char* text;
  } rows[] = {
      {"line before any section", "A=STANDARD;x\n"},
      {"unknown section", "[Other]\n"},
      {"alias without =", "[Aliases]\nA STANDARD x\n"},
      {"alias without ;", "[Aliases]\nA=STANDARD\n"},
      {"bad escape", "[Aliases]\nA=STANDARD;%4\n"},
      {"escape with a non-digit", "[Aliases]\nA=STANDARD;%G1\n"},
      {"empty name", "[Aliases]\n=STANDARD;x\n"},
      {"name of 32 characters", "[Aliases]\nABCDEFGHIJKLMNOPQRSTUVWXYZ012345=STANDARD;x\n"},
      {"same name twice", "[Aliases]\nA=STANDARD;x\na=STANDARD;y\n"},
  };
  // Each row breaks one rule alone, and the trace names it when a row is accepted.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Config config;
    EXPECT_FALSE(ParseConfig(row.text, config));
  }
}

// Every session call answers kNotInitialized before a start, DbiExit included.
TEST_F(StandinEngine, AnswersAnErrorBeforeInitialization) {
  void* cursor = nullptr;
  unsigned char record[kRecordSize];
  EXPECT_EQ(DbiOpenDatabaseList(&cursor), kNotInitialized);
  EXPECT_EQ(DbiGetNextRecord(cursor, 0, record, nullptr), kNotInitialized);
  EXPECT_EQ(DbiCloseCursor(&cursor), kNotInitialized);
  EXPECT_EQ(DbiAddAlias(nullptr, "X", "", "", -1), kNotInitialized);
  EXPECT_EQ(DbiDeleteAlias(nullptr, "DBDEMOS"), kNotInitialized);
  EXPECT_EQ(DbiCfgSave(nullptr, nullptr, -1), kNotInitialized);
  EXPECT_EQ(DbiExit(), kNotInitialized);
  // The texts are there all the same, so that a failed start can be explained.
  char text[260];
  ASSERT_EQ(DbiGetErrorString(kNotInitialized, text), kOk);
  EXPECT_STREQ(text, "The engine is not initialized.");
}

TEST_F(StandinEngine, StartsOnlyWithItsVersionAndAReadableConfiguration) {
  // Each failed start leaves the engine unstarted, so the next attempt is still allowed.
  EXPECT_EQ(StartEngine(499, config_.string()), kVersionMismatch);
  EXPECT_EQ(StartEngine(kInterfaceVersion, (folder_ / "missing.cfg").string()), kConfigMissing);
  // An alias line with neither '=' nor ';'.
  WriteAll(folder_ / "damaged.cfg", "[Aliases]\nbroken\n");
  EXPECT_EQ(StartEngine(kInterfaceVersion, (folder_ / "damaged.cfg").string()), kConfigDamaged);
  ASSERT_EQ(Start(), kOk);
  // Once per process until DbiExit.
  EXPECT_EQ(Start(), kAlreadyInitialized);
  EXPECT_EQ(DbiExit(), kOk);
  EXPECT_EQ(Start(), kOk);
}

TEST_F(StandinEngine, ListsRecordsWithTheNameFirst) {
  ASSERT_EQ(Start(), kOk);
  void* cursor = nullptr;
  ASSERT_EQ(DbiOpenDatabaseList(&cursor), kOk);
  unsigned char record[1024];
  // 0x55 in every byte shows which bytes the engine wrote: the byte just past kRecordSize must
  // keep it.
  std::memset(record, 0x55, sizeof record);
  ASSERT_EQ(DbiGetNextRecord(cursor, 0, record, nullptr), kOk);
  EXPECT_STREQ(reinterpret_cast<const char*>(record), "DBDEMOS");
  // The last byte of the 32-byte name field stays zero.
  EXPECT_EQ(record[kRecordNameSize - 1], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(record + kRecordNameSize), "STANDARD");
  EXPECT_STREQ(reinterpret_cast<const char*>(record + kRecordNameSize + kRecordTypeSize),
               "PATH:C:\\DATA");
  // The record fills its whole size and no more.
  EXPECT_EQ(record[kRecordSize - 1], 0);
  EXPECT_EQ(record[kRecordSize], 0x55);
  ASSERT_EQ(DbiGetNextRecord(cursor, 0, record, nullptr), kOk);
  EXPECT_STREQ(reinterpret_cast<const char*>(record), "Shop");
  EXPECT_EQ(DbiGetNextRecord(cursor, 0, record, nullptr), kEndOfList);
  EXPECT_EQ(DbiGetNextRecord(cursor, 0, record, nullptr), kEndOfList);
  ASSERT_EQ(DbiCloseCursor(&cursor), kOk);
  EXPECT_EQ(cursor, nullptr);
  // A closed or foreign handle is refused.
  void* stale = record;
  EXPECT_EQ(DbiGetNextRecord(stale, 0, record, nullptr), kInvalidCursor);
  EXPECT_EQ(DbiCloseCursor(&stale), kInvalidCursor);
}

TEST_F(StandinEngine, AddRefusesWhatItCannotKeep) {
  ASSERT_EQ(Start(), kOk);
  const struct {
    const char* name;
    const char* alias;
    const char* type;
    uint16_t code;
  } rows[] = {
      {"existing alias in other letter case", "dbdemos", "", kAliasExists},
      {"empty name", "", "", kAliasNameEmpty},
      {"name of 32 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "", kAliasNameTooLong},
      {"unknown driver type", "NEW", "ORACLE", kUnknownDriver},
      {"no name at all", nullptr, "", kMissingArgument},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // -1 is nonzero and so asks for a persistent alias.
    EXPECT_EQ(DbiAddAlias(nullptr, row.alias, row.type, "", -1), row.code);
    char text[260] = {};
    EXPECT_EQ(DbiGetErrorString(row.code, text), kOk);
    EXPECT_NE(text[0], '\0');
  }
  // None of the refused adds reached the list.
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"DBDEMOS", "Shop"}));
}

TEST_F(StandinEngine, AddKnowsTheStandardAndTheConfiguredDrivers) {
  ASSERT_EQ(Start(), kOk);
  // 31 characters, the longest name accepted; the ';' in the params is written unescaped.
  EXPECT_EQ(DbiAddAlias(nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "", "a;b", -1), kOk);
  // A lowercase type is stored in the configuration's spelling.
  EXPECT_EQ(DbiAddAlias(nullptr, "P", "paradox", "", -1), kOk);
  EXPECT_EQ(DbiAddAlias(nullptr, "S", "standard", "", -1), kOk);
  ASSERT_EQ(DbiCfgSave(nullptr, nullptr, -1), kOk);
  const std::string text = ReadAll(config_);
  // The leading newline makes each search match a whole line.
  EXPECT_NE(text.find("\nABCDEFGHIJKLMNOPQRSTUVWXYZ01234=STANDARD;a;b\n"), std::string::npos);
  EXPECT_NE(text.find("\nP=PARADOX;\n"), std::string::npos);
  EXPECT_NE(text.find("\nS=STANDARD;\n"), std::string::npos);
}

TEST_F(StandinEngine, DeleteRefusesAMissingAlias) {
  ASSERT_EQ(Start(), kOk);
  // Deleting matches any letter case; once deleted, the alias is gone for every spelling.
  EXPECT_EQ(DbiDeleteAlias(nullptr, "NOPE"), kAliasNotFound);
  EXPECT_EQ(DbiDeleteAlias(nullptr, "shop"), kOk);
  EXPECT_EQ(DbiDeleteAlias(nullptr, "Shop"), kAliasNotFound);
  EXPECT_EQ(ListNames(), std::vector<std::string>{"DBDEMOS"});
}

TEST_F(StandinEngine, ChangesWaitForTheSave) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(DbiDeleteAlias(nullptr, "DBDEMOS"), kOk);
  ASSERT_EQ(DbiAddAlias(nullptr, "NEW", "", "PATH:X", -1), kOk);
  // Added aliases come at the end of the list.
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Shop", "NEW"}));
  // Closing without a save drops the changes.
  EXPECT_EQ(ReadAll(config_), kSeed);
  ASSERT_EQ(DbiExit(), kOk);
  ASSERT_EQ(Start(), kOk);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"DBDEMOS", "Shop"}));
  // A save writes them, and the next session reads them back.
  ASSERT_EQ(DbiDeleteAlias(nullptr, "DBDEMOS"), kOk);
  ASSERT_EQ(DbiAddAlias(nullptr, "NEW", "", "PATH:X", -1), kOk);
  ASSERT_EQ(DbiCfgSave(nullptr, nullptr, -1), kOk);
  ASSERT_EQ(DbiExit(), kOk);
  // The replacement's temporary file does not stay behind after a successful save.
  EXPECT_FALSE(fs::exists(folder_ / "bdestandin.cfg.tmp"));
  ASSERT_EQ(Start(), kOk);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Shop", "NEW"}));
}

TEST_F(StandinEngine, SaveFailsOnAReadOnlyOrUnwritableFile) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(DbiAddAlias(nullptr, "NEW", "", "", -1), kOk);
  // Removing every write bit is what the Linux host counts as read-only.
  fs::permissions(config_,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(DbiCfgSave(nullptr, nullptr, -1), kConfigReadOnly);
  fs::permissions(config_, fs::perms::owner_write, fs::perm_options::add);
  // The refused save left the file as seeded.
  EXPECT_EQ(ReadAll(config_), kSeed);
  // In a folder that does not exist the replacement fails; IsReadOnlyFile answers false for a
  // missing file, so this is a write failure, not read-only.
  const std::string elsewhere = (folder_ / "no-such-folder" / "x.cfg").string();
  EXPECT_EQ(DbiCfgSave(nullptr, elsewhere.c_str(), -1), kConfigWriteFailed);
  // A named file takes the save instead of the own one.
  const std::string copy = (folder_ / "copy.cfg").string();
  ASSERT_EQ(DbiCfgSave(nullptr, copy.c_str(), -1), kOk);
  EXPECT_NE(ReadAll(copy).find("\nNEW=STANDARD;\n"), std::string::npos);
  // Saving to another file leaves the session's own file as it was.
  EXPECT_EQ(ReadAll(config_), kSeed);
}

TEST(StandinErrors, KnowsItsOwnCodesOnly) {
  char text[260];
  // Walks every code from 9001 to 9015 and checks that each text fits the 260-byte buffer with
  // room to spare.
  for (uint16_t code = kNotInitialized; code <= kUnknownCode; ++code) {
    SCOPED_TRACE(code);
    ASSERT_EQ(DbiGetErrorString(code, text), kOk);
    EXPECT_LT(std::strlen(text), 128u);
  }
  ASSERT_EQ(DbiGetErrorString(kEndOfList, text), kOk);
  // Filling the buffer first shows that an unknown code empties it.
  std::strcpy(text, "old");
  EXPECT_EQ(DbiGetErrorString(1234, text), kUnknownCode);
  EXPECT_STREQ(text, "");
}

}  // namespace
}  // namespace bdestandin
