// brannock verify.
#include "Command.h"
#include "Console.h"

namespace {

class VerifyCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override { return app.add_subcommand("verify", "verify"); }
  int Run() override { return Console::Fail("verify: not there yet"); }
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }
