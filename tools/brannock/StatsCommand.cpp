// brannock stats.
#include "Command.h"
#include "Console.h"

namespace {

class StatsCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override { return app.add_subcommand("stats", "stats"); }
  int Run() override { return Console::Fail("stats: not there yet"); }
};

}  // namespace

std::unique_ptr<Command> MakeStatsCommand() { return std::make_unique<StatsCommand>(); }
