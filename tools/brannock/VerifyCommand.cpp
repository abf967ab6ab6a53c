// brannock verify: reads every stream of every storage of a recording to
// its end and tells what is not whole.
#include <algorithm>

#include "Command.h"
#include "Progress.h"
#include "Recordings.h"
#include "Verification.h"

namespace {

// The storage checks of the runtime (SQLite's among them), then every row
// read once from the file's pages (so that a damaged or cut file is read as
// far as it goes): each stream's CRC, the structure of every record in
// "Messages", the names there, and the pages that cannot be read. Each
// problem one line, then a summary line. Exit 1 when anything is found.
class VerifyCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("verify", "Read every stream of every storage to its end, also in a damaged "
                                                 "or cut file: storage checks, record structure, stream names, "
                                                 "pages that cannot be read; exit 1 when anything is damaged");
    _recordings.AddTo(sub);
    AddJsonFlag(sub, _json);
    return sub;
  }
  int Run() override {
    std::vector<std::string> files;
    const bool gathered = _recordings.Gather(files);
    if (!_recordings.Several(files)) {
      VerifyReport report;
      {
        Progress progress("verify");
        report = VerifyRecording(files[0], &progress);
      }
      return PrintVerifyReport(report, _json);
    }
    // Several: each recording's findings and summary in its place, each line naming it.
    const int status = _recordings.RunEach(files, _json, [this](const std::string& path, std::string&) {
      const VerifyReport report = VerifyRecording(path, nullptr);
      if (!report.refused.empty()) return FileFailure(path, report.refused, _json);
      return PrintVerifyReport(report, _json);
    });
    return gathered ? status : std::max(status, 1);
  }

 private:
  Recordings _recordings;
  bool _json = false;
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }
