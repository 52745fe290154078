// The Linux registry: values of every type through the REGEDIT4 file, the RegQueryValueExA size
// rules, the seeded machine values, damaged files, and readers of a file being saved.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "util/errors.h"
#include "platform/registry.h"
#include "machine_standin.h"
#include "regedit_file_standin.h"
#include "registry_standin.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;
using namespace std::string_literals;

class RegistryPosix : public ::testing::Test {
 protected:
  RegistryPosix() { PosixUseRegistryFile(File()); }
  ~RegistryPosix() override { PosixUseRegistryFile(""); }

  std::string File() const { return temp_.Path("registry.reg"); }
  std::string FileText() const { return temp_.Read("registry.reg"); }
  // Forgets everything in memory, as the next process starts.
  void Restart() { PosixUseRegistryFile(File()); }
  // Starts from a registry file with one empty key, so that nothing is seeded.
  void StartWith(const std::string& text) {
    temp_.Write("registry.reg", text);
    Restart();
  }

  RegKey Create(const std::string& subkey, uint32_t access = kKeyWriteAccess) {
    RegKey key = kNoKey;
    EXPECT_EQ(RegCreate(RegRoot::CurrentUser, subkey, access, key), 0u) << subkey;
    return key;
  }

  TempFolder temp_;
};

constexpr const char* kEmptyRegistry = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n";

TEST_F(RegistryPosix, ValuesOfEveryTypeComeBackByteForByteAfterASaveAndReload) {
  StartWith(kEmptyRegistry);
  struct Row {
    const char* name;
    uint32_t type;
    std::string data;
    const char* inFile;  // how the value is written to the file
  };
  const std::string longMulti =
      std::string(300, 'a') + '\0' + '\0' + std::string(300, 'b') + "\0\0"s;
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  const Row rows[] = {
      {"Text", kRegSz, "C:\\Program Files\\App\0"s, "\"Text\"=\"C:\\\\Program Files\\\\App\"\n"},
      {"Quote \"and\" \\", kRegSz, "say \"hi\"\r\nnext\0"s,
       "\"Quote \\\"and\\\" \\\\\"=\"say \\\"hi\\\"\\r\\nnext\"\n"},
      {"NoTerminator", kRegSz, "abc", "\"NoTerminator\"=hex(1):61,62,63\n"},
      {"InnerZero", kRegSz, "a\0b\0"s, "\"InnerZero\"=hex(1):61,00,62,00\n"},
      {"EmptySz", kRegSz, "", "\"EmptySz\"=hex(1):\n"},
      {"Expand", kRegExpandSz, "%SystemRoot%\\x\0"s, "\"Expand\"=hex(2):25,53,79"},
      {"Multi", kRegMultiSz, "one\0\0three\0\0"s, "\"Multi\"=hex(7):6f,6e,65,00,00,74"},
      {"LongMulti", kRegMultiSz, longMulti, "61,61,\\\n  61,"},
      {"Number", kRegDword, "\x0c\0\0\0"s, "\"Number\"=dword:0000000c\n"},
      {"ShortDword", kRegDword, "\x01\x02\x03", "\"ShortDword\"=hex(4):01,02,03\n"},
      {"Bytes", kRegBinary, allBytes, "\"Bytes\"=hex:00,01,02,"},
      {"NoBytes", kRegBinary, "", "\"NoBytes\"=hex:\n"},
      {"None", kRegNone, "\x7f", "\"None\"=hex(0):7f\n"},
      {"Qword", 11, "\1\2\3\4\5\6\7\x08", "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n"},
      {"", kRegSz, "default\0"s, "@=\"default\"\n"},
  };
  const RegKey key = Create("Software\\Types");
  for (const Row& row : rows) ASSERT_EQ(RegSet(key, row.name, row.type, row.data), 0u) << row.name;
  RegClose(key);

  Restart();
  RegKey reopened = kNoKey;
  ASSERT_EQ(RegOpen(RegRoot::CurrentUser, "Software\\Types", kKeyRead, reopened), 0u);
  const std::string text = FileText();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t type = 99;
    std::string data;
    EXPECT_EQ(RegQuery(reopened, row.name, type, data, 4096), 0u);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(data, row.data);
    EXPECT_NE(text.find(row.inFile), std::string::npos) << text;
  }
  RegClose(reopened);
}

TEST_F(RegistryPosix, QueryGivesMoreDataForALongValueAndFileNotFoundForAMissingOne) {
  StartWith(kEmptyRegistry);
  const RegKey key = Create("Software\\Sizes");
  ASSERT_EQ(RegSet(key, "Ten", kRegBinary, "0123456789"), 0u);
  uint32_t type = 0;
  std::string data = "old";
  // A buffer of exactly the data's size is enough; one byte less is ERROR_MORE_DATA with the
  // type reported and no data.
  EXPECT_EQ(RegQuery(key, "Ten", type, data, 10), 0u);
  EXPECT_EQ(data, "0123456789");
  type = 0;
  EXPECT_EQ(RegQuery(key, "Ten", type, data, 9), util::kErrorMoreData);
  EXPECT_EQ(type, kRegBinary);
  EXPECT_EQ(data, "");
  // Missing values and a default value never set are ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegQuery(key, "Missing", type, data), util::kErrorFileNotFound);
  EXPECT_EQ(RegQuery(key, "", type, data), util::kErrorFileNotFound);
  // Value names ignore case and keep the case they were created with.
  ASSERT_EQ(RegSet(key, "TEN", kRegSz, "x\0"s), 0u);
  EXPECT_EQ(RegQuery(key, "ten", type, data), 0u);
  EXPECT_EQ(data, "x\0"s);
  EXPECT_EQ(RegRemoveValue(key, "tEn"), 0u);
  EXPECT_EQ(RegRemoveValue(key, "Ten"), util::kErrorFileNotFound);
  RegClose(key);
}

TEST_F(RegistryPosix, KeysIgnoreCaseAndAreCreatedWithEveryMissingParent) {
  StartWith(kEmptyRegistry);
  RegClose(Create("Software\\Vendor\\App\\Deep"));
  RegKey key = kNoKey;
  // Every key above the created one exists; names ignore case.
  EXPECT_EQ(RegOpen(RegRoot::CurrentUser, "SOFTWARE\\vendor", kKeyRead, key), 0u);
  RegClose(key);
  EXPECT_EQ(RegOpen(RegRoot::CurrentUser, "software\\VENDOR\\app\\deep\\", kKeyRead, key), 0u);
  RegClose(key);
  // The spelling of the creation is the one stored; creating again in other case adds nothing.
  RegClose(Create("SOFTWARE\\VENDOR\\APP"));
  const std::string text = FileText();
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Vendor\\App\\Deep]"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("VENDOR"), std::string::npos) << text;
}

// The codes of the key calls are checked on both builds (registry_test.cpp). Removing a root is
// tried on this build only, whose registry is a scratch file.
TEST_F(RegistryPosix, ARootStaysAndARemovalReachesTheFileAtOnce) {
  StartWith(kEmptyRegistry);
  RegClose(Create("Software\\Parent\\Child"));
  EXPECT_EQ(RegRemoveKey(RegRoot::LocalMachine, ""), util::kErrorAccessDenied);
  EXPECT_EQ(RegRemoveKey(RegRoot::CurrentUser, "Software\\Parent\\Child"), 0u);
  EXPECT_EQ(RegRemoveKey(RegRoot::CurrentUser, "Software\\Parent"), 0u);
  // A removal reaches the file at once: no key stays open to carry it.
  Restart();
  RegKey key = kNoKey;
  EXPECT_EQ(RegOpen(RegRoot::CurrentUser, "Software\\Parent", kKeyRead, key),
            util::kErrorFileNotFound);
}

TEST_F(RegistryPosix, KeyHandlesKeepTheirAccessAndOutliveNoDeletion) {
  StartWith(kEmptyRegistry);
  RegClose(Create("Software\\Access"));
  RegKey readOnly = kNoKey;
  ASSERT_EQ(RegOpen(RegRoot::CurrentUser, "Software\\Access", kKeyRead, readOnly), 0u);
  // KEY_READ cannot set or delete values; the write access of the Reg action can.
  EXPECT_EQ(RegSet(readOnly, "v", kRegSz, "x\0"s), util::kErrorAccessDenied);
  EXPECT_EQ(RegRemoveValue(readOnly, "v"), util::kErrorAccessDenied);
  const RegKey writer = Create("Software\\Access");
  EXPECT_EQ(RegSet(writer, "v", kRegSz, "x\0"s), 0u);
  uint32_t type = 0;
  std::string data;
  EXPECT_EQ(RegQuery(readOnly, "v", type, data), 0u);
  RegClose(writer);
  // A key deleted under an open handle answers ERROR_KEY_DELETED; unknown handles are invalid.
  ASSERT_EQ(RegRemoveKey(RegRoot::CurrentUser, "Software\\Access"), 0u);
  EXPECT_EQ(RegQuery(readOnly, "v", type, data), 1018u);
  RegClose(readOnly);
  EXPECT_EQ(RegQuery(readOnly, "v", type, data), util::kErrorInvalidHandle);
  EXPECT_EQ(RegFlush(kNoKey), util::kErrorInvalidHandle);
  RegClose(kNoKey);
}

TEST_F(RegistryPosix, ChangesReachTheFileAtFlushAndAtTheCloseOfTheChangedKey) {
  StartWith(kEmptyRegistry);
  const RegKey key = Create("Software\\Saved");
  ASSERT_EQ(RegSet(key, "First", kRegSz, "1\0"s), 0u);
  // Not yet on disk: the key was not flushed or closed.
  EXPECT_EQ(FileText().find("First"), std::string::npos);
  ASSERT_EQ(RegFlush(key), 0u);
  EXPECT_NE(FileText().find("\"First\"=\"1\""), std::string::npos);
  ASSERT_EQ(RegSet(key, "Second", kRegSz, "2\0"s), 0u);
  RegClose(key);
  EXPECT_NE(FileText().find("\"Second\"=\"2\""), std::string::npos);
  // A key created with read access only is still written when it is closed.
  RegClose(Create("Software\\Created", kKeyRead));
  EXPECT_NE(FileText().find("[HKEY_CURRENT_USER\\Software\\Created]"), std::string::npos);
}

TEST_F(RegistryPosix, AChangeOnDiskIsLoadedWhenNothingIsPending) {
  StartWith(kEmptyRegistry);
  RegKey key = Create("Software\\Watched");
  RegClose(key);
  // Another process replaces the file.
  temp_.Write(
      "registry.reg",
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Watched]\r\n\"New\"=dword:00000007\r\n");
  ASSERT_EQ(RegOpen(RegRoot::CurrentUser, "Software\\Watched", kKeyRead, key), 0u);
  uint32_t type = 0;
  std::string data;
  EXPECT_EQ(RegQuery(key, "New", type, data), 0u);
  EXPECT_EQ(data, "\7\0\0\0"s);
  RegClose(key);
}

TEST_F(RegistryPosix, AFreshMachineHasTheValuesEveryWindowsHas) {
  // No file yet: the registry is seeded and saved.
  RegKey key = kNoKey;
  ASSERT_EQ(
      RegOpen(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyRead, key),
      0u);
  const std::string root = PosixMachineRoot();
  struct Row {
    const char* name;
    std::string value;
  };
  const Row rows[] = {{"ProgramFilesDir", root + "Program Files"},
                      {"CommonFilesDir", root + "Program Files/Common Files"},
                      {"MediaPath", root + "windows/Media"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(RegQuery(key, row.name, type, data), 0u);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(data, row.value + '\0');
  }
  RegClose(key);
  ASSERT_EQ(RegOpen(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
                    kKeyRead, key),
            0u);
  uint32_t type = 0;
  std::string data;
  EXPECT_EQ(RegQuery(key, "BootDir", type, data), 0u);
  EXPECT_EQ(data, root + '\0');
  RegClose(key);
  // Nothing says Wine, and the machine is on disk for the next process.
  EXPECT_EQ(RegOpen(RegRoot::CurrentUser, "Software\\Wine", kKeyRead, key),
            util::kErrorFileNotFound);
  EXPECT_NE(FileText().find("\"BootDir\"="), std::string::npos);
}

TEST_F(RegistryPosix, ADamagedFileIsReportedWithItsLineAndNeverOverwritten) {
  struct Row {
    const char* text;
    const char* line;
  };
  const Row rows[] = {
      {"Windows Registry Editor Version 5.00\n", "line 1:"},
      {"", "line 0:"},
      {"REGEDIT4\n\n\"v\"=\"x\"\n", "line 3:"},
      {"REGEDIT4\n[HKEY_NOWHERE\\a]\n", "line 2:"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a\n", "line 2:"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:zz\n", "line 3:"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v=\"x\"\n", "line 3:"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,\\\n", "line 3:"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"C:\\x\"\n", "line 3:"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\nv=1\n", "line 3:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    StartWith(row.text);
    RegKey key = kNoKey;
    try {
      RegCreate(RegRoot::CurrentUser, "Software\\x", kKeyWriteAccess, key);
      ADD_FAILURE() << "no error";
    } catch (const util::RunError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(File()), std::string::npos) << message;
      EXPECT_NE(message.find(row.line), std::string::npos) << message;
    }
    EXPECT_THROW(RegRemoveKey(RegRoot::CurrentUser, "a"), util::RunError);
    EXPECT_EQ(FileText(), row.text);
  }
}

TEST_F(RegistryPosix, AReaderNeverSeesAHalfWrittenFile) {
  StartWith(kEmptyRegistry);
  const RegKey key = Create("Software\\Busy");
  ASSERT_EQ(RegSet(key, "Big", kRegBinary, std::string(20000, 'x')), 0u);
  ASSERT_EQ(RegFlush(key), 0u);
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // The child reads the file over and over until the parent has finished saving it.
    ::close(done[1]);
    struct pollfd parent {
      done[0], POLLIN, 0
    };
    while (::poll(&parent, 1, 0) == 0) {
      try {
        PosixRegHive hive;
        PosixParseRegedit(temp_.Read("registry.reg"), File(), hive);
        PosixRegNode* busy = hive[static_cast<size_t>(RegRoot::CurrentUser)].FindSubkey("Software");
        busy = busy != nullptr ? busy->FindSubkey("Busy") : nullptr;
        const PosixRegValue* big = busy != nullptr ? busy->FindValue("Big") : nullptr;
        if (big == nullptr || big->data.size() != 20000) ::_exit(2);
      } catch (const util::RunError&) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  ::close(done[0]);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(RegSet(key, "Big", kRegBinary, std::string(20000, static_cast<char>('a' + i % 26))),
              0u);
    ASSERT_EQ(RegFlush(key), 0u);
  }
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  RegClose(key);
}

TEST_F(RegistryPosix, TwoProcessesSavingAtOnceLoseNoChange) {
  StartWith(kEmptyRegistry);
  // Each process writes its own values, saving after every one.
  auto writeValues = [](const std::string& subkey) {
    for (int i = 0; i < 25; ++i) {
      RegKey key = kNoKey;
      if (RegCreate(RegRoot::CurrentUser, subkey, kKeyWriteAccess, key) != 0) return false;
      if (RegSet(key, "v" + std::to_string(i), kRegDword, std::string(4, static_cast<char>(i))) !=
          0)
        return false;
      RegClose(key);
    }
    return true;
  };
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) ::_exit(writeValues("Software\\Child") ? 0 : 1);
  EXPECT_TRUE(writeValues("Software\\Parent"));
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Restart();
  for (const char* subkey : {"Software\\Child", "Software\\Parent"}) {
    RegKey key = kNoKey;
    ASSERT_EQ(RegOpen(RegRoot::CurrentUser, subkey, kKeyRead, key), 0u) << subkey;
    for (int i = 0; i < 25; ++i) {
      uint32_t type = 0;
      std::string data;
      EXPECT_EQ(RegQuery(key, "v" + std::to_string(i), type, data), 0u) << subkey << " v" << i;
    }
    RegClose(key);
  }
}

TEST_F(RegistryPosix, ASaveKeepsWhatAnotherProcessSavedMeanwhile) {
  StartWith(kEmptyRegistry);
  const RegKey key = Create("Software\\Mine");
  ASSERT_EQ(RegSet(key, "Mine", kRegSz, "1\0"s), 0u);
  // Another process saves the file before this one flushes.
  temp_.Write("registry.reg", std::string(kEmptyRegistry) +
                                  "[HKEY_CURRENT_USER\\Software\\Theirs]\n\"Theirs\"=\"2\"\n");
  ASSERT_EQ(RegFlush(key), 0u);
  const std::string text = FileText();
  EXPECT_NE(text.find("\"Theirs\"=\"2\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Mine\"=\"1\""), std::string::npos) << text;
  // A file damaged meanwhile is not written over; the flush reports the corrupt registry.
  ASSERT_EQ(RegSet(key, "Later", kRegSz, "3\0"s), 0u);
  temp_.Write("registry.reg", "damaged");
  EXPECT_EQ(RegFlush(key), 1009u);
  EXPECT_EQ(FileText(), "damaged");
  RegClose(key);
}

TEST_F(RegistryPosix, AReadOnlyRegistryFileIsNotReplaced) {
  StartWith(kEmptyRegistry);
  ::chmod(File().c_str(), 0444);
  const RegKey key = Create("Software\\Locked");
  ASSERT_EQ(RegSet(key, "v", kRegSz, "x\0"s), 0u);
  EXPECT_EQ(RegFlush(key), util::kErrorAccessDenied);
  RegClose(key);
  EXPECT_EQ(FileText(), kEmptyRegistry);
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace
}  // namespace platform
