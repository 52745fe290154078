// Included scripts, depth first.
#include "run/includes.h"

#include "actions/file_action.h"
#include "platform/paths.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "engine/dispatcher.h"
#include "util/errors.h"
#include "release/published.h"
#include "script/constants.h"
#include "script/include_walk.h"
#include "script/options.h"
#include "source/source.h"

namespace kestrun {

// A run reads what it installed, whose bytes were checked as they were copied; a plan installs
// nothing and reads a private copy of the source, checked before a line of it is read.
std::string ReadableScript(RunContext& ctx, const std::string& installed) {
  const std::string content = ContentPath(ctx, installed);
  if (content == installed) return installed;
  uint32_t code = 0;
  const std::string readable =
      Sources(ctx).ReadableCopy(content, PublishedHash(ctx.Release.get(), ctx.SourcePath, content), code);
  if (code == util::kErrorReleaseMismatch) {
    ReportItem(ctx, Format(kItemLabel, platform::FileNamePart(installed)));
    ReportFailure(ctx, Format(kReleaseMismatchMessage, content));
    ctx.Success = false;
  }
  return readable;
}

namespace {

// The run's steps at each included script: it is fetched from the source folder like any file
// of an Update section, and its action sections run after its own includes.
class RunIncludes : public IncludeWalk {
 public:
  RunIncludes(RunContext& ctx, const ItemProcedures& procedures)
      : ctx_(ctx), procedures_(procedures) {}

  std::string IncludeValue(const std::string& scriptPath, int n) override {
    return ReadOption(scriptPath, kIncludeOption + std::to_string(n));
  }

  void Reached(const std::string&, int, const std::string& name) override {
    PrintLine("=> Processing " + name + "...");
    ctx_.PendingSectionHeader = "=> Updating";
  }

  void Cycle(const std::string&, int, const std::string& name, const std::string& cycle) override {
    ReportItem(ctx_, Format(kItemLabel, name));
    ReportFailure(ctx_, "Include cycle: " + cycle + ".");
    ctx_.Success = false;
  }

  std::string Open(const std::string&, int, const std::string& name) override {
    if (!FileAction(ctx_, name, std::string(), ActionMode::Update)) {
      ctx_.Success = false;
      return std::string();
    }
    // In a plan the included script may be one the plan copies: it is read from its source.
    const std::string readable = ReadableScript(ctx_, ctx_.ProgramFolder + name);
    if (!ctx_.Success) return std::string();
    return readable;
  }

  void Walked(const std::string& path) override { RunActionSections(ctx_, path, procedures_); }

  bool Stopped() const override { return !ctx_.Success; }

 private:
  RunContext& ctx_;
  const ItemProcedures& procedures_;
};

}  // namespace

void ProcessIncludes(RunContext& ctx, const std::string& scriptPath,
                     const ItemProcedures& procedures) {
  RunIncludes walk(ctx, procedures);
  WalkIncludes(ctx, scriptPath, walk);
}

}  // namespace kestrun
