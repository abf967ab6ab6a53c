// brannock diff.
#include "Command.h"
#include "Console.h"

namespace {

class DiffCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override { return app.add_subcommand("diff", "diff"); }
  int Run() override { return Console::Fail("diff: not there yet"); }
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() { return std::make_unique<DiffCommand>(); }
