// Ini items: the value step and the item procedure that walks an item's entries.
#include "actions/ini_action.h"

#include <optional>

#include "console/report.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "run/context.h"
#include "script/constants.h"

namespace kestrun {
namespace {

constexpr int32_t kNoCall = -1;

std::string EntryField(int m, const char* field) { return "Val" + std::to_string(m) + field; }

// Text up to its first zero byte: the profile functions take C strings, so that is what is
// written, and it is what the key is compared with.
std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

// The series of writes of one item; an item ended by an error still writes what it changed.
class WriteSeries {
 public:
  explicit WriteSeries(const std::string& file) : file_(file) { platform::BeginProfileWrites(file_); }
  ~WriteSeries() {
    if (open_) platform::EndProfileWrites(file_);
  }
  WriteSeries(const WriteSeries&) = delete;
  WriteSeries& operator=(const WriteSeries&) = delete;
  uint32_t End() {
    open_ = false;
    return platform::EndProfileWrites(file_);
  }

 private:
  std::string file_;
  bool open_ = true;
};

}  // namespace

void ApplyIniValue(const std::string& filePath, const std::string& section,
                   const std::string& name, const std::string& value, char mode) {
  RunContext& ctx = Ctx();
  ctx.LastErrorCode = kNoCall;
  const std::string sectionName = ExpandConstants(section, false);
  const std::string keyName = ExpandConstants(name, false);
  const std::string text = UpToZero(ExpandConstants(DecodeEscapes(value), false));

  // An empty key name addresses the whole section: the read lists its key names, and a write
  // or delete replaces or removes the section.
  const std::optional<std::string> key =
      keyName.empty() ? std::nullopt : std::optional<std::string>(keyName);
  const std::string stored = UpToZero(platform::ReadProfileString(filePath, sectionName, key));
  const bool present = !stored.empty();

  bool write = false, remove = false;
  switch (mode) {
    case kInsert: write = !present && !text.empty(); break;
    case kUpdate: write = present ? stored != text : !text.empty(); break;
    case kDelete: remove = present; break;
    default: break;
  }
  if (!write && !remove) return;

  Print(Format(kValueLine, keyName));
  const uint32_t code = platform::WriteProfileValue(
      filePath, sectionName, key, remove ? std::nullopt : std::optional<std::string>(text));
  // The write call's result is non-zero for success; a failure leaves its error code.
  ctx.LastErrorCode = code == 0 ? 1 : static_cast<int32_t>(code);
  if (code != 0) {
    ctx.Success = false;
    ReportFailure(std::string());
  } else {
    ReportOk();
  }
}

void IniItem(const ItemRef& item) {
  RunContext& ctx = Ctx();
  const std::string filePath = ExpandConstants(item.Value, true);
  ReportItem(Format(kItemLabel, platform::FileNamePart(filePath)));

  // The item's values reach the file together, when the item is done with it.
  WriteSeries series(filePath);
  bool handedOver = false;
  std::string section;
  for (int m = 1;; ++m) {
    const std::string read = ReadItemField(item, EntryField(m, "Section"));
    // An entry without a Section stays in the section of the entry before.
    if (!read.empty() || m == 1) section = read;
    if (section.empty()) break;
    const std::string name = ReadItemField(item, EntryField(m, "Name"));
    if (name.empty()) break;
    const std::string value =
        item.Mode == kDelete ? std::string() : ReadItemField(item, EntryField(m, "Value"));
    if (m == 1) EndLine();
    handedOver = true;
    // A name that substitution empties would address the whole section (a write would remove
    // it): the entry is refused and the file left as it is.
    if (ExpandConstants(name, false).empty()) {
      Print(Format(kValueLine, std::string()));
      ctx.LastErrorCode = kNoCall;
      ctx.Success = false;
      ReportFailure(item.ItemKey + EntryField(m, "Name") + " names no key in section [" +
                    ExpandConstants(section, false) + "]: the name is empty after substitution.");
      break;
    }
    ApplyIniValue(filePath, section, name, value, item.Mode);
    if (!ctx.Success) break;
  }
  if (const uint32_t code = series.End(); code != 0) {
    if (!handedOver) EndLine();
    Print(Format(kValueLine, platform::FileNamePart(filePath)));
    ctx.LastErrorCode = static_cast<int32_t>(code);
    ctx.Success = false;
    ReportFailure(std::string());
    return;
  }
  if (!handedOver && ctx.Success) EndLine();
}

}  // namespace kestrun
