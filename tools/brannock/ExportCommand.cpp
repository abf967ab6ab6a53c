// brannock export: recordings as JSON Lines, one stream or one exchange a line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "Console.h"
#include "ExchangeJson.h"
#include "ExchangeStream.h"
#include "FileRunner.h"
#include "OutputFile.h"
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
    AddOutputOption(sub, _output, "the file to write (\"-\", the default: standard output)");
    AddForceFlag(sub, _force);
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

  // Writes a piece of the export: to OUT, or, in the process of one of
  // several recordings, to the standard output kept for its turn.
  bool _Put(std::string_view piece) {
    if (FileRunner::InChild()) return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    return _out.Write(piece);
  }

  Recordings _recordings;
  std::string _output = "-";
  bool _exchanges = false;
  bool _showSecrets = false, _force = false;
  bool _several = false;
  OutputFile _out;
  StreamJson::Sink _sink = [this](std::string_view piece) { return _Put(piece); };
};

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
      if (!_Put(StreamJson::DamagedLine(entry, _Named(path), reason))) return WriteFailure();
      continue;
    }
    const bool written = StreamJson::Write(entry, stream, _showSecrets, _sink, _Named(path));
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
    if (!ExchangeJson::Write(file, path, exchange, _showSecrets, _sink, &damaged)) return WriteFailure();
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
  if (FileRunner::InChild() && std::fflush(stdout) != 0 && status == 0) return WriteFailure();
  return status;
}

int ExportCommand::Run() {
  std::vector<std::string> files;
  const bool gathered = _recordings.Gather(files);
  if (!_out.Open(_output, _force, files)) return Console::Fail(_out.Reason(), _out.Status());
  int status;
  _several = _recordings.Several(files);
  if (_several)
    status = _recordings.RunEach(
        files, true, [this](const std::string& path, std::string&) { return _One(path); }, nullptr, true, 1,
        [this](const char* data, size_t size) { _out.Write(std::string_view(data, size)); });
  else
    status = _One(files[0]);
  if (!gathered) status = std::max(status, 1);
  // A failed write leaves nothing under OUT's name; damage leaves what could be read, told line by line.
  if (status >= 3) return 1;
  if (!_out.Finish()) return Console::Fail(_out.Reason(), _out.Status());
  return status;
}

}  // namespace

std::unique_ptr<Command> MakeExportCommand() { return std::make_unique<ExportCommand>(); }
