// brannock serve FILE: the TCP tube's server answering from a recording,
// so that a client that speaks the TCP tube runs against a recorded session
// without linking anything. It announces its port on standard output as
// "PORT <n>", as the server program does; each query that matches no
// recorded exchange gets the server's error record, and its reason one
// error line. A session answered may be run again: a query that matches
// nothing is tried once more on the session started over (RecordingAnswers.h).
// It takes the server program's options (ServerRun.h) and stops as it
// does: on SIGTERM or SIGINT, after its lifetime, or (with --end-with-stdin)
// when its standard input ends; then it says how many queries it answered.
// Exit status 1 when it refused any.
#include <cstdio>
#include <string>

#include "Command.h"
#include "Console.h"
#include "RecordingFile.h"
#include "RecordingAnswers.h"
#include "ServerRun.h"
#include "TextEscape.h"

namespace {

class ServeCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand(
        "serve", "Answer the TCP tube's queries from the recording FILE, with no server");
    sub->add_option("FILE", _path, "the recording")->required();
    AddServerOptions(sub, _settings, true);
    return sub;
  }

  int Run() override {
    RecordingFile file;
    if (FAILED(file.Open(_path))) return Console::Fail(EscapeText(_path) + ": " + file.Reason());
    RecordingAnswers answers("brannock");
    if (FAILED(answers.Open(file.Messages())))
      return Console::Fail(EscapeText(_path) + ": the recording cannot be served");
    VelComSidlTcpServer::Options options = _settings.Options();
    answers.AnswerInto(options);
    if (RunServer(_settings, options, "brannock") != 0) return 1;

    std::printf("answered %ld queries from the recording, refused %ld\n", answers.Answered(),
                answers.Refused());
    return answers.Refused() > 0 ? 1 : 0;
  }

 private:
  std::string _path;
  ServerSettings _settings;
};

}  // namespace

std::unique_ptr<Command> MakeServeCommand() { return std::make_unique<ServeCommand>(); }
