// The command line as people expect of a git-style tool: help texts that
// show what to type and nothing of the parser (no "TEXT", no
// "UINT:UINT in [0 - 4294967296]"), an unknown command answered with the
// commands it is near, and usage errors that point at the help of the
// command they are about.
#ifndef CommandLine_h
#define CommandLine_h

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// Help texts: an option shows its value's name ("--output OUT") and its
// default in words at the end of its description; positionals are
// "Arguments", subcommands "Commands".
std::shared_ptr<CLI::Formatter> MakeHelpFormatter();

// The command a command line names: the first word of argv[1..] that is
// not an option; "" when there is none.
std::string NamedCommand(int argc, char** argv);

// The commands among `names` that `word` is near (a prefix of, or a few
// letters from), nearest first.
std::vector<std::string> SimilarCommands(const std::string& word, const std::vector<std::string>& names);

// "unknown command 'WORD' (did you mean 'ls'?)", or the same pointing at
// the list of commands when none is near.
std::string UnknownCommandLine(const std::string& word, const std::vector<std::string>& names);

// A parse error of the parser as the tool's usage line: its text, then
// where to look ("see brannock ls --help", or "brannock --help" when no
// command was named).
std::string UsageLine(const std::string& parserText, const std::string& command);

#endif
