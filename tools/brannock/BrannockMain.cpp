// brannock: the command line over maintenance recordings, for the people
// who receive a recording and need to know what it holds.
//
//   brannock ls FILE              the streams of a recording
//   brannock dump FILE NAME       the items of one record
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
//
// Exit status: 0 success, 1 a finding (damage, a difference) or a failure,
// 2 a usage error.
#include <csignal>
#include <cstdio>

#include "Command.h"
#include "Console.h"
#include "ReportTrap.h"
#include "TextEscape.h"

#ifndef BRANNOCK_VERSION
#define BRANNOCK_VERSION "0.1"
#endif

int main(int argc, char** argv) {
  // A file-size limit must give a write error the tool can tell, not a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  // Reports of the library and the platform become the reasons of error
  // lines; none reaches the terminal on its own.
  ReportTrap reports;

  CLI::App app{"Looks at maintenance recordings: lists, dumps, verifies, salvages, compares, "
               "counts, exports and imports them.",
               "brannock"};
  app.set_version_flag("--version", std::string("brannock ") + BRANNOCK_VERSION);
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
  std::vector<CLI::App*> subcommands;
  for (auto& command : commands) subcommands.push_back(command->Add(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return Console::Fail(std::string(e.what()) + " (see brannock --help)", 2);
  }
  int status = 2;
  for (size_t i = 0; i < commands.size(); ++i)
    if (subcommands[i]->parsed()) status = commands[i]->Run();
  std::fflush(stdout);
  if (std::ferror(stdout)) return Console::Fail("standard output cannot be written");
  return status;
}
