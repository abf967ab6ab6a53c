// brannock salvage.
#include "Command.h"
#include "Console.h"

namespace {

class SalvageCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override { return app.add_subcommand("salvage", "salvage"); }
  int Run() override { return Console::Fail("salvage: not there yet"); }
};

}  // namespace

std::unique_ptr<Command> MakeSalvageCommand() { return std::make_unique<SalvageCommand>(); }
