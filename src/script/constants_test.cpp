// Loading constants with their look-ups, substitution and escapes.
#include "script/constants.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "util/errors.h"
#include "platform/paths.h"
#include "fake_console.h"
#include "base/run_context.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

class ConstantsTest : public ::testing::Test {
 protected:
  ConstantsTest() {
    ctx.ProgramFolder = folder.Folder();
    ctx.ConstTable = {{"windir", "W"}, {"winsysdir", "S"}, {"srcdir", ""}};
  }
  std::string Value(const std::string& name) const {
    for (const TConst& c : ctx.ConstTable) {
      if (c.Name == name) return c.Value;
    }
    return "<none>";
  }
  testing::TempFolder folder;
  RunContext ctx = testing::NewRunRecord();
};

TEST_F(ConstantsTest, LoadsNamesAndValuesAndReplacesInPlace) {
  LoadConstants(ctx, folder.Write("a.ini",
                                  "[Constants]\r\n"
                                  "  Path = C:\\a=b \r\n"
                                  "WINDIR=X\r\n"
                                  "lonely\r\n"
                                  "App=%path%\\app\r\n"));
  EXPECT_EQ(Value("Path"), "C:\\a");
  EXPECT_EQ(Value("windir"), "X");  // the built-in keeps its place and spelling
  EXPECT_EQ(ctx.ConstTable[0].Name, "windir");
  EXPECT_EQ(Value("lonely"), "");
  EXPECT_EQ(Value("App"), "%path%\\app");  // references are kept; substitution expands them
  LoadConstants(ctx, folder.Write("b.ini", "[constants]\r\npath=D:\\\r\n"));
  EXPECT_EQ(Value("Path"), "D:\\");
  EXPECT_EQ(ctx.ConstTable.size(), 6u);
}

TEST_F(ConstantsTest, IniTagsAreResolvedWithLiteralDefaults) {
  folder.Write("other.ini", "[Main]\r\nServer=alpha\r\n");
  LoadConstants(ctx, folder.Write("a.ini",
                                  "[Constants]\r\n"
                                  "dir=" +
                                      folder.Folder() +
                                      "\r\n"
                                      "a=pre <Ini>%dir%other.ini;Main;Server;dflt</Ini> post\r\n"
                                      "b=<Ini>%dir%other.ini;Main;Missing;%windir%</Ini>\r\n"
                                      "c=<ini>x;y;z;d</ini>\r\n"
                                      "d=<Ini>x;y;z;open\r\n"));
  EXPECT_EQ(Value("a"), "pre alpha post");
  EXPECT_EQ(Value("b"), "%windir%");            // defaults are taken literally
  EXPECT_EQ(Value("c"), "<ini>x;y;z;d</ini>");  // tag words are case-sensitive
  EXPECT_EQ(Value("d"), "<Ini>x;y;z;open");     // an unclosed tag stays as written
}

TEST_F(ConstantsTest, RegistryTagOfAMissingKeyGivesItsDefault) {
  LoadConstants(
      ctx,
      folder.Write(
          "a.ini",
          "[Constants]\r\nr=<Reg>HKCU\\Software\\Kestrun\\NoSuchKey;Value;fallback</Reg>!\r\n"));
  EXPECT_EQ(Value("r"), "fallback!");
}

TEST_F(ConstantsTest, ExpandConstantsSubstitutesInTableOrderAndCompletesPaths) {
  ctx.ConstTable.push_back({"app", "%windir%\\App"});
  ctx.ConstTable.push_back({"self", "x%self%"});
  ctx.ConstTable.push_back({"KESTRUN_LOOP", "%kestrun_loop%"});
  ctx.ConstTable.push_back({"later", "L"});
  struct Row {
    const char* text;
    bool complete;
    std::string result;
  };
  const std::string program = folder.Folder();
  // PATH is defined wherever the tests run; the result is cut to 259 characters.
  const char* pathVariable = std::getenv("PATH");
  ASSERT_NE(pathVariable, nullptr);
  const std::string path = std::string(pathVariable).substr(0, 259);
  const Row rows[] = {
      {"%WINDIR%|%WinSysDir%", false, "W|S"},
      {"%app%\\bin", false, "W\\App\\bin"},
      {"no references", false, "no references"},
      {"bin\\a.dll", true, program + "bin\\a.dll"},
      {"\\abs\\a.dll", true, "\\abs\\a.dll"},
      {"", true, ""},
      {"%KESTRUN_UNDEFINED_VARIABLE%", false, "%KESTRUN_UNDEFINED_VARIABLE%"},
      {"%PATH%", false, path},
      // A constant that is its own reference changes nothing and stops no other constant.
      {"%later%-%KESTRUN_LOOP%-%later%", false, "L-%KESTRUN_LOOP%-L"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ExpandConstants(ctx, row.text, row.complete), row.result);
  }
  // A constant that refers to itself ends after a bounded number of replacements.
  const std::string self = ExpandConstants(ctx, "%self%", false);
  EXPECT_EQ(self.size(), 259u);
  EXPECT_EQ(self.substr(0, 3), "xxx");
}

TEST_F(ConstantsTest, AnEmptyConstantNeverMovesANameToTheRoot) {
  ctx.ConstTable.push_back({"target", ""});
  ctx.ConstTable.push_back({"base", "%target%\\sub"});
  ctx.ConstTable.push_back({"drive", "C:"});
  const std::string program = folder.Folder();
  const struct {
    const char* text;
    const char* emptyName;  // nullptr: the name is used
    std::string result;
  } rows[] = {
      {"%target%\\probe.txt", "target", ""},
      {"%target%/*.*", "target", ""},
      {"%base%\\probe.txt", "target", ""},
      // A drive letter counts where the build knows drives.
      {"%drive%%target%\\x", platform::IsAbsolutePath("C:\\x") ? "target" : nullptr,
       program + "C:\\x"},
      // Written at the root, or empty in the middle of a name: nothing to refuse.
      {"\\abs%target%\\x", nullptr, "\\abs\\x"},
      {"dir\\%target%x", nullptr, program + "dir\\x"},
      {"%target%x", nullptr, program + "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    if (row.emptyName == nullptr) {
      EXPECT_EQ(ExpandConstants(ctx, row.text, true), row.result);
      continue;
    }
    try {
      ExpandConstants(ctx, row.text, true);
      ADD_FAILURE() << "no error";
    } catch (const util::RunError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("The constant %") + row.emptyName +
                                               "% is empty, so " + row.text +
                                               " would start at the root.");
    }
    // Without path completion the text is no name: it is substituted as it stands.
    EXPECT_NO_THROW(ExpandConstants(ctx, row.text, false));
  }
}

TEST_F(ConstantsTest, DecodeEscapes) {
  struct Row {
    const char* text;
    std::string result;
  };
  const Row rows[] = {
      {"a\\13\\10b", "a\r\nb"},
      {"\\065\\066", "AB"},
      {"\\321", "A"},  // modulo 256
      {"\\9", "\t"},
      {"\\n\\", "\\n\\"},
      {"\\\\13", std::string("\\\r")},
      {"a\\0b", std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DecodeEscapes(row.text), row.result);
  }
  try {
    DecodeEscapes("x\\99999999999y");
    FAIL() << "no error";
  } catch (const util::RunError& error) {
    EXPECT_STREQ(error.what(), "'99999999999' is not a valid integer value");
  }
}

}  // namespace
}  // namespace kestrun
