// brannock serve FILE: the TCP tube's server answering from a recording,
// so that a client that speaks the TCP tube runs against a recorded session
// without linking anything. It announces its port on standard output as
// "PORT <n>", as the server program does; each query that matches no
// recorded exchange gets the server's error record, and its reason one
// error line. It stops on SIGTERM or SIGINT, after its lifetime, or (with
// --end-with-stdin) when its standard input ends, and then says how many
// queries it answered; exit status 1 when it refused any.
#include <signal.h>

#include <cstdio>
#include <string>

#include "Command.h"
#include "Console.h"
#include "RecordingFile.h"
#include "TextEscape.h"
#include "VelComSidlTcpServer.h"
#include "VelOmyReplayServer.h"

namespace {

VelComSidlTcpServer* gServer = nullptr;

void OnSignal(int) {
  if (gServer) gServer->Stop();
}

// Each refused query, as one error line.
class RefusalLines : public VelIPLMMaintenanceTubeErrorReporter {
 public:
  void ReportTubeError(const VelUnicodeString&, HRESULT, const VelUnicodeString& text) override {
    std::fprintf(stderr, "brannock: %s\n", EscapeText(text.GetUTF8()).c_str());
    std::fflush(stderr);
  }
};

class ServeCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand(
        "serve", "Answer the TCP tube's queries from the recording FILE, with no server");
    sub->add_option("FILE", _path, "the recording")->required();
    sub->add_option("--port", _port, "the loopback port to listen on (0: a free one)")
        ->check(CLI::Range(0, 65535));
    sub->add_option("--lifetime", _lifetime, "seconds before it stops (default 600)")
        ->check(CLI::Range(1, 86400));
    sub->add_flag("--end-with-stdin", _endWithStdin, "stop when standard input ends");
    return sub;
  }

  int Run() override {
    RecordingFile file;
    if (FAILED(file.Open(_path))) return Console::Fail(EscapeText(_path) + ": " + file.Reason());
    VelOmyReplayServer replay;
    RefusalLines refusals;
    replay.SetReporter(&refusals);
    if (FAILED(replay.Open(file.Messages())))
      return Console::Fail(EscapeText(_path) + ": the recording cannot be served");

    VelComSidlTcpServer server;
    if (server.Listen(_port) != S_OK)
      return Console::Fail("cannot listen on 127.0.0.1:" + std::to_string(_port));
    gServer = &server;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::printf("PORT %d\n", server.Port());
    std::fflush(stdout);

    VelComSidlTcpServer::Options options;
    options.lifetimeMs = _lifetime * 1000;
    if (_endWithStdin) options.parentFd = 0;
    options.answer = replay.GetAnswerFunction();
    server.Serve(options);
    gServer = nullptr;

    std::printf("answered %ld queries from the recording, refused %ld\n", replay.Answered(),
                replay.Refused());
    replay.SetReporter(nullptr);
    return replay.Refused() > 0 ? 1 : 0;
  }

 private:
  std::string _path;
  int _port = 0;
  int _lifetime = 600;
  bool _endWithStdin = false;
};

}  // namespace

std::unique_ptr<Command> MakeServeCommand() { return std::make_unique<ServeCommand>(); }
