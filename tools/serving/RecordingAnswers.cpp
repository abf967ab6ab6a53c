// Queries of the TCP tube answered from a recording.
#include "RecordingAnswers.h"

#include <cstdio>

#include "TextEscape.h"
#include "VelIPLMMaintenanceTubeErrorReporter.h"
#include "VelOmyReplayServer.h"

// Each refused query, as one error line. While a query is tried again on
// the session started over, its report is held, and written only when the
// second try fails too.
class RecordingAnswers::Refusals : public VelIPLMMaintenanceTubeErrorReporter {
 public:
  explicit Refusals(std::string program) : _program(std::move(program)) {}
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
  void _Write(const std::string& text) const {
    std::fprintf(stderr, "%s: %s\n", _program.c_str(), EscapeText(text).c_str());
    std::fflush(stderr);
  }
  std::string _program;
  bool _holding = false;
  std::string _held;
};

struct RecordingAnswers::Replay {
  VelOmyReplayServer server;
};

RecordingAnswers::RecordingAnswers(std::string program)
    : _refusals(std::make_unique<Refusals>(std::move(program))), _replay(std::make_unique<Replay>()) {
  _replay->server.SetReporter(_refusals.get());
}

RecordingAnswers::~RecordingAnswers() { _replay->server.SetReporter(nullptr); }

HRESULT RecordingAnswers::Open(VelOmyStorageHandler* messages) { return _replay->server.Open(messages); }

void RecordingAnswers::AnswerInto(VelComSidlTcpServer::Options& options) {
  options.answer = [this](const VelComSidlMessage& query, VelComSidlMessage& answer) {
    return _Answer(query, answer);
  };
}

long RecordingAnswers::Answered() const { return _replay->server.Answered(); }

HRESULT RecordingAnswers::_Answer(const VelComSidlMessage& query, VelComSidlMessage& answer) {
  _refusals->Hold();
  HRESULT hr = _replay->server.Answer(query, answer);
  if (FAILED(hr) && _sinceStart > 0) {
    _replay->server.Rewind();
    _sinceStart = 0;
    hr = _replay->server.Answer(query, answer);
  }
  _refusals->Release(FAILED(hr));
  if (FAILED(hr)) ++_refused;
  else ++_sinceStart;
  return hr;
}
