// brannock export: recordings as JSON Lines, one stream or one exchange a line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "Console.h"
#include "ExchangeJson.h"
#include "ExchangeStream.h"
#include "Progress.h"
#include "RecordingFile.h"
#include "Recordings.h"
#include "StreamJson.h"

namespace {

// Writes every stream of "Messages" in the storage's order, read one at a
// time, to standard output or to --output; with --exchanges, one line per
// exchange instead (docs/export-format.md). Each line names its recording.
// Secrets of session headers are masked unless --show-secrets. A stream
// that does not open is written as a line with its reason, the others go
// on, and the exit status is 1.
class ExportCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("export", "Write recordings as JSON Lines: one stream a line (name, "
                                                 "processor class, index, type, items with kind and value, "
                                                 "binaries base64, doubles exact), or one exchange a line");
    _recordings.AddTo(sub);
    sub->add_option("-o,--output", _output, "write to this new file instead of standard output");
    sub->add_flag("--exchanges", _exchanges, "one line per exchange (query and answer together), for "
                                             "analytical engines");
    sub->add_flag("--show-secrets", _showSecrets, "export \"scrKey=\" values in clear");
    return sub;
  }
  int Run() override;

 private:
  int _One(const std::string& path);
  // The recording named in stream lines: only when there are several.
  std::string _Named(const std::string& path) const { return _several ? path : std::string(); }
  int _Streams(RecordingFile& file, const std::string& path);
  int _Exchanges(RecordingFile& file, const std::string& path);

  Recordings _recordings;
  std::string _output;
  bool _exchanges = false;
  bool _showSecrets = false;
  bool _several = false;
};

bool Put(std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size(); }

int WriteFailure() { return Console::Fail("cannot write the export: " + std::string(std::strerror(errno)), 3); }

int ExportCommand::_Streams(RecordingFile& file, const std::string& path) {
  Progress progress("export");
  ElementLister lister(file.Messages()->GetStorage());
  StorageElement element;
  uint64_t done = 0, bytes = 0, damaged = 0;
  for (;;) {
    const ElementLister::Step step = lister.Next(element);
    if (step == ElementLister::Step::End) break;
    if (step == ElementLister::Step::Failed)
      return Console::Fail(path + ": the list of streams cannot be read: " + file.CleanReason(lister.Reason()));
    if (!element.isStream) continue;
    const StreamEntry entry = ClassifyStreamName(element.name, element.size);
    std::string reason;
    VelOmyStreamHandler* stream = file.OpenStream(element.name, &reason);
    if (!stream) {
      ++damaged;
      if (!Put(StreamJson::DamagedLine(entry, _Named(path), reason))) return WriteFailure();
      continue;
    }
    const bool written = StreamJson::Write(entry, stream, _showSecrets, Put, _Named(path));
    bytes += stream->GetStream()->Size();
    stream->Release();
    if (!written) return WriteFailure();
    progress.Step(++done, bytes);
  }
  if (damaged)
    return Console::Fail(path + ": " + std::to_string(damaged) +
                         (damaged == 1 ? " stream does not open" : " streams do not open") +
                         " (exported with the reason)");
  return 0;
}

int ExportCommand::_Exchanges(RecordingFile& file, const std::string& path) {
  Progress progress("export");
  ExchangeStream exchanges(file);
  Exchange exchange;
  StreamEntry other;
  uint64_t done = 0, damaged = 0;
  for (;;) {
    const ExchangeStream::Step step = exchanges.Next(exchange, other);
    if (step == ExchangeStream::Step::End) break;
    if (step == ExchangeStream::Step::Failed) return Console::Fail(path + ": " + exchanges.Reason());
    if (step != ExchangeStream::Step::Exchange) continue;
    if (!ExchangeJson::Write(file, path, exchange, _showSecrets, Put, &damaged)) return WriteFailure();
    progress.Step(++done, 0);
  }
  if (damaged)
    return Console::Fail(path + ": " + std::to_string(damaged) +
                         (damaged == 1 ? " stream does not open" : " streams do not open") +
                         " (exported with the reason)");
  return 0;
}

int ExportCommand::_One(const std::string& path) {
  RecordingFile file;
  if (FAILED(file.Open(path))) return Console::Fail(path + ": " + file.Reason());
  const int status = _exchanges ? _Exchanges(file, path) : _Streams(file, path);
  if (std::fflush(stdout) != 0 && status == 0) return WriteFailure();
  return status;
}

int ExportCommand::Run() {
  std::vector<std::string> files;
  const bool gathered = _recordings.Gather(files);
  int out = -1;
  if (!_output.empty()) {
    out = ::open(_output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return Console::Fail("cannot make " + _output + ": " + std::strerror(errno));
    // Everything the export writes goes to standard output: the file takes its place.
    std::fflush(stdout);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
  }
  int status;
  _several = _recordings.Several(files);
  if (_several)
    status = _recordings.RunEach(files, true, [this](const std::string& path, std::string&) { return _One(path); });
  else
    status = _One(files[0]);
  if (!gathered) status = std::max(status, 1);
  if (!_output.empty()) {
    const bool written = std::fflush(stdout) == 0 && ::fsync(STDOUT_FILENO) == 0;
    if (!written && status < 3) status = Console::Fail("cannot write " + _output + ": " + std::strerror(errno), 3);
    // A write that failed leaves no half file behind; damage leaves what could be read.
    if (status >= 3) std::remove(_output.c_str());
  }
  return std::min(status, 1);
}

}  // namespace

std::unique_ptr<Command> MakeExportCommand() { return std::make_unique<ExportCommand>(); }
