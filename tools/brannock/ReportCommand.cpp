// brannock report: a session report to look at in a browser.
#include "Command.h"
#include "SessionReport.h"

namespace {

// The options of the report; the page itself is SessionReport's.
class ReportCommand : public Command {
 public:
  // CLI11 keeps references to the fields of _options and fills them when the command line is
  // parsed, so this object has to live at least until then.
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("report", "Write a session report to look at in a browser: one HTML file "
                                                 "with a chart of the exchanges and their items");
    AddRecordingArgument(sub, _options.path);
    AddOutputOption(sub, _options.output, "the HTML file to write (\"-\": standard output)")->required();
    AddForceFlag(sub, _options.force);
    AddJsonFlag(sub, _options.json);
    sub->add_option("--audit", _options.audit, "the audit log of the session: durations per operation");
    AddShowSecretsFlag(sub, _options.showSecrets);
    // The default shown in the help is the value itemsOf has at this point, set by ReportOptions.
    // The upper bound is 4294967296; the cast to uint64_t is needed because shifting a 32-bit int
    // by 32 is undefined.
    sub->add_option("--items", _options.itemsOf, "how many exchanges (the first ones) carry their items in the "
                                                 "page; the others are listed without them")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t(0), uint64_t(1) << 32));
    return sub;
  }
  // The status that Write answers becomes the command's own, so failures are told and graded
  // there.
  int Run() override { return SessionReport::Write(_options); }

 private:
  ReportOptions _options;
};

}  // namespace

std::unique_ptr<Command> MakeReportCommand() { return std::make_unique<ReportCommand>(); }
