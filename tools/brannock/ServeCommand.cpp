// brannock serve FILE: the TCP tube's server answering from a recording,
// so that a client that speaks the TCP tube runs against a recorded session
// without linking anything. It announces its port on standard output as
// "PORT <n>", as the server program does; each query that matches no
// recorded exchange gets the server's error record, and its reason one
// error line. A session answered may be run again: a query that matches
// nothing is tried once more on the session started over. It takes the server program's options (ServerRun.h) and stops
// as it does: on SIGTERM or SIGINT, after its lifetime, or (with
// --end-with-stdin) when its standard input ends; then it says how many
// queries it answered. Exit status 1 when it refused any.
#include <cstdio>
#include <string>


#include "Command.h"
#include "Console.h"
#include "RecordingFile.h"
#include "ServerRun.h"
#include "TextEscape.h"
#include "VelComSidlTcpServer.h"
#include "VelOmyReplayServer.h"

namespace {

// Each refused query, as one error line. While a query is tried again on
// the session started over, its report is held, and written only when the
// second try fails too.
class RefusalLines : public VelIPLMMaintenanceTubeErrorReporter {
 public:
  void ReportTubeError(const VelUnicodeString&, HRESULT, const VelUnicodeString& text) override {
    if (_holding) {
      if (_held.empty()) _held = text.GetUTF8();
      return;
    }
    _Write(text.GetUTF8());
  }
  void Hold() {
    _holding = true;
    _held.clear();
  }
  // Ends the hold, writing the first report held when `write`.
  void Release(bool write) {
    _holding = false;
    if (write && !_held.empty()) _Write(_held);
    _held.clear();
  }

 private:
  static void _Write(const std::string& text) {
    std::fprintf(stderr, "brannock: %s\n", EscapeText(text).c_str());
    std::fflush(stderr);
  }
  bool _holding = false;
  std::string _held;
};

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
    VelOmyReplayServer replay;
    RefusalLines refusals;
    replay.SetReporter(&refusals);
    if (FAILED(replay.Open(file.Messages())))
      return Console::Fail(EscapeText(_path) + ": the recording cannot be served");

    // A query that matches nothing once exchanges were answered may begin
    // the session again (a client run twice, a replay that learns its
    // noise): it is tried once more on the session started over.
    long sinceStart = 0, refused = 0;
    VelComSidlTcpServer::Options options = _settings.Options();
    options.answer = [&](const VelComSidlMessage& query, VelComSidlMessage& answer) {
      refusals.Hold();
      HRESULT hr = replay.Answer(query, answer);
      if (FAILED(hr) && sinceStart > 0) {
        replay.Rewind();
        sinceStart = 0;
        hr = replay.Answer(query, answer);
      }
      refusals.Release(FAILED(hr));
      if (FAILED(hr)) ++refused;
      else ++sinceStart;
      return hr;
    };
    if (RunServer(_settings, options, "brannock") != 0) return 1;

    std::printf("answered %ld queries from the recording, refused %ld\n", replay.Answered(), refused);
    replay.SetReporter(nullptr);
    return refused > 0 ? 1 : 0;
  }

 private:
  std::string _path;
  ServerSettings _settings;
};

}  // namespace

std::unique_ptr<Command> MakeServeCommand() { return std::make_unique<ServeCommand>(); }
