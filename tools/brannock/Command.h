// One subcommand of the brannock tool: it adds itself, with its options, to
// the command line, and runs when it is the one given. Exit status: 0
// success, 1 a finding (damage, a difference) or a failure, 2 a usage error.
#ifndef Command_h
#define Command_h

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

class Command {
 public:
  virtual ~Command() = default;
  // Adds the subcommand to `app` and answers it.
  virtual CLI::App* Add(CLI::App& app) = 0;
  virtual int Run() = 0;
};

// The recording most subcommands read, as their first argument.
inline CLI::Option* AddRecordingArgument(CLI::App* sub, std::string& path) {
  return sub->add_option("FILE", path, "the recording")->required();
}
// The switch that shows the secrets of a session header in clear.
inline CLI::Option* AddShowSecretsFlag(CLI::App* sub, bool& showSecrets) {
  return sub->add_flag("--show-secrets", showSecrets, "show \"scrKey=\" values in clear");
}

// --json: one JSON object on standard output, errors included (Console).
inline CLI::Option* AddJsonFlag(CLI::App* sub, bool& json) {
  return sub->add_flag("--json", json, "one JSON object on standard output, for scripts (errors too)");
}
// -o/--output, the file a command writes ("-" for standard output).
inline CLI::Option* AddOutputOption(CLI::App* sub, std::string& path, const std::string& what) {
  return sub->add_option("-o,--output", path, what)->type_name("OUT");
}
// --force: an output file that exists is replaced (never without it).
inline CLI::Option* AddForceFlag(CLI::App* sub, bool& force) {
  return sub->add_flag("-f,--force", force, "replace OUT when it exists");
}

std::unique_ptr<Command> MakeLsCommand();
std::unique_ptr<Command> MakeDumpCommand();
std::unique_ptr<Command> MakeVerifyCommand();
std::unique_ptr<Command> MakeSalvageCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakeStatsCommand();
std::unique_ptr<Command> MakeExportCommand();
std::unique_ptr<Command> MakeImportCommand();
std::unique_ptr<Command> MakeDemoCommand();
std::unique_ptr<Command> MakeReportCommand();
std::unique_ptr<Command> MakeServeCommand();
std::unique_ptr<Command> MakeReplayCommand();
std::unique_ptr<Command> MakeGrepCommand();

// What ls and dump do, for the demo. With `several`, one recording among
// others: a failure to open it is told as a JSON object too. With
// `withTiming`, message streams show when their exchange began and how long it took.
int ListRecording(const std::string& path, bool json, bool several = false, bool withTiming = false);
struct DumpOptions {
  std::string path;
  std::string name;
  bool json = false;
  bool showSecrets = false;
  bool clear = false;  // a scrambled record read in clear
  bool full = false;   // values whole, not their start
};
int DumpStream(const DumpOptions& options);

#endif
