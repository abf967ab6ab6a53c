// brannock import.
#include "Command.h"
#include "Console.h"

namespace {

class ImportCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override { return app.add_subcommand("import", "import"); }
  int Run() override { return Console::Fail("import: not there yet"); }
};

}  // namespace

std::unique_ptr<Command> MakeImportCommand() { return std::make_unique<ImportCommand>(); }
