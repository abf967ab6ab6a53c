// brannock verify: reads every stream of every storage of a recording to
// its end and tells what is not whole.
#include "Command.h"
#include "Progress.h"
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
    AddRecordingArgument(sub, _path);
    sub->add_flag("--json", _json, "one JSON object, for scripts");
    return sub;
  }
  int Run() override {
    VerifyReport report;
    {
      Progress progress("verify");
      report = VerifyRecording(_path, &progress);
    }
    return PrintVerifyReport(report, _json);
  }

 private:
  std::string _path;
  bool _json = false;
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }
