// brannock export.
#include "Command.h"
#include "Console.h"

namespace {

class ExportCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override { return app.add_subcommand("export", "export"); }
  int Run() override { return Console::Fail("export: not there yet"); }
};

}  // namespace

std::unique_ptr<Command> MakeExportCommand() { return std::make_unique<ExportCommand>(); }
