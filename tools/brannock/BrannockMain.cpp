// brannock: the command line over maintenance recordings, for the people
// who receive a recording and need to know what it holds.
//
//   brannock ls FILE              the streams of a recording
//   brannock dump FILE NAME       the items of one record, or of an exchange
//   brannock verify FILE          reads everything; says what is damaged
//   brannock salvage FILE OUT     copies what still reads into a new file
//   brannock diff A B             compares two recordings exchange by exchange
//   brannock stats FILE           bytes, items and durations per processor class
//   brannock export FILE          JSON Lines, one stream a line
//   brannock import JSONL OUT     a recording made from JSON Lines
//   brannock demo FILE            records a short session and shows it
//   brannock report FILE -o OUT   a session report to look at in a browser
//   brannock serve FILE           answers the TCP tube's queries from a recording
//   brannock replay FILE --server HOST:PORT   the recorded queries sent to a live server, answers compared
//   brannock grep PATTERN FILE... the exchanges whose query or answer holds a text
//   brannock help [COMMAND]       the help of the tool or of one command
//
// Exit status: 0 success, 1 a finding (damage, a difference) or a failure,
// 2 a usage error.
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "Command.h"
#include "CommandLine.h"
#include "Console.h"
#include "ReportTrap.h"
#include "TextEscape.h"

#ifndef BRANNOCK_VERSION
#define BRANNOCK_VERSION "0.1"
#endif

namespace {

// brannock help [COMMAND]: what --help prints, for the tool or one command.
class HelpCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    _app = &app;
    CLI::App* sub = app.add_subcommand("help", "Show the help of the tool, or of one command");
    sub->add_option("COMMAND", _command, "the command")->type_name("COMMAND");
    return sub;
  }
  int Run() override {
    if (_command.empty()) {
      // The tool's own help (help() would give this command's, the one parsed).
      Console::Out(_app->get_formatter()->make_help(_app, _app->get_name(), CLI::AppFormatMode::Normal));
      return 0;
    }
    CLI::App* sub = nullptr;
    for (CLI::App* candidate : _app->get_subcommands({}))
      if (candidate->get_name() == _command) sub = candidate;
    if (!sub) return Console::Fail(UnknownCommandLine(_command, Names(*_app)), 2);
    Console::Out(sub->help(_app->get_name()));
    return 0;
  }
  static std::vector<std::string> Names(CLI::App& app) {
    std::vector<std::string> names;
    for (CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    return names;
  }

 private:
  CLI::App* _app = nullptr;
  std::string _command;
};

bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--json") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must give a write error the tool can tell, not a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  // Reports of the library and the platform become the reasons of error
  // lines; none reaches the terminal on its own.
  ReportTrap reports;

  CLI::App app{"Looks at maintenance recordings: lists their streams (ls), shows a record or an exchange "
               "(dump), checks them (verify), rescues what a damaged one holds (salvage), compares two "
               "(diff), counts bytes, items and durations (stats), writes and reads them as JSON Lines "
               "(export, import), makes a session report for a browser (report), answers a client from one "
               "(serve), sends its queries to a live server and compares the answers (replay), finds the exchanges that hold a text "
               "(grep), and records a short session to show how (demo).",
               "brannock"};
  app.formatter(MakeHelpFormatter());
  app.set_version_flag("--version", std::string("brannock ") + BRANNOCK_VERSION, "show the version and exit");
  app.set_help_flag("-h,--help", "show this help and exit");
  app.require_subcommand(1);
  app.fallthrough(false);

  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(MakeLsCommand());
  commands.push_back(MakeDumpCommand());
  commands.push_back(MakeVerifyCommand());
  commands.push_back(MakeSalvageCommand());
  commands.push_back(MakeDiffCommand());
  commands.push_back(MakeStatsCommand());
  commands.push_back(MakeExportCommand());
  commands.push_back(MakeImportCommand());
  commands.push_back(MakeDemoCommand());
  commands.push_back(MakeReportCommand());
  commands.push_back(MakeServeCommand());
  commands.push_back(MakeReplayCommand());
  commands.push_back(MakeGrepCommand());
  commands.push_back(std::make_unique<HelpCommand>());
  std::vector<CLI::App*> subcommands;
  for (auto& command : commands) {
    CLI::App* sub = command->Add(app);
    sub->set_help_flag("-h,--help", "show this help and exit");
    sub->group("Commands");
    sub->footer("Exit status: 0 success, 1 a finding (damage, a difference) or a failure, 2 a usage error. "
                "A FILE, JSONL or OUT of \"-\" is standard input or standard output.");
    subcommands.push_back(sub);
  }
  app.footer("'brannock help COMMAND' or 'brannock COMMAND --help' tells the options of a command.\n"
             "Exit status: 0 success, 1 a finding (damage, a difference) or a failure, 2 a usage error.\n"
             "A FILE, JSONL or OUT of \"-\" is standard input or standard output.");

  // An unknown command is told before the parser makes it "a subcommand is required".
  const std::string named = NamedCommand(argc, argv);
  const std::vector<std::string> names = HelpCommand::Names(app);
  Console::SetJson(AsksForJson(argc, argv));
  if (!named.empty() && std::find(names.begin(), names.end(), named) == names.end())
    return Console::Fail(UnknownCommandLine(named, names), 2);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      Console::SetJson(false);
      return app.exit(e);
    }
    if (named.empty()) return Console::Fail("a command is required (see brannock --help)", 2);
    return Console::Fail(UsageLine(e.what(), named), 2);
  }
  int status = 2;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!subcommands[i]->parsed()) continue;
    const CLI::Option* json = subcommands[i]->get_option_no_throw("--json");
    Console::SetJson(json && json->count() > 0);
    status = commands[i]->Run();
  }
  std::fflush(stdout);
  if (std::ferror(stdout)) return Console::Fail("standard output cannot be written");
  return status;
}
