// A temporary folder for a test, removed with everything in it at the end of the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/item.h"

namespace kestrun::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kestrun-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // Read-only files and folders a test left behind go too.
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Root() const { return path_; }

  /// The folder with a trailing separator, as the program spells folders.
  std::string Folder() const { return (path_ / "").string(); }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

  /// Writes a file (binary, exactly the given bytes) and returns its path.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

  /// Writes update.ini with one item, {stem}1 = value, and its further keys in the section of
  /// the mode; returns the item as the dispatcher hands it over.
  ItemRef WriteItem(const std::string& stem, const std::string& value,
                    const std::vector<std::string>& keys, ActionMode mode) const {
    const std::string section = mode == ActionMode::Insert   ? "Insert"
                                : mode == ActionMode::Update ? "Update"
                                                             : "Delete";
    std::string script = "[" + section + "]\r\n" + stem + "1=" + value + "\r\n";
    for (const std::string& key : keys) script += key + "\r\n";
    return ItemRef{Write("update.ini", script), section, stem + "1", value, mode};
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kestrun::testing
