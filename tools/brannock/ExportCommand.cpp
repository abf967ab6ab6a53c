// brannock export: a recording as JSON Lines, one stream a line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "Console.h"
#include "Progress.h"
#include "RecordingFile.h"
#include "StreamJson.h"

namespace {

// Writes every stream of "Messages" in the storage's order, read one at a
// time, to standard output or to --output. Secrets of session headers are
// masked unless --show-secrets.
class ExportCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("export", "Write the streams of a recording as JSON Lines: name, "
                                                 "processor class, index, type, items with kind and value "
                                                 "(binaries base64, doubles exact)");
    AddRecordingArgument(sub, _path);
    sub->add_option("-o,--output", _output, "write to this new file instead of standard output");
    sub->add_flag("--show-secrets", _showSecrets, "export \"scrKey=\" values in clear");
    return sub;
  }
  int Run() override;

 private:
  std::string _path, _output;
  bool _showSecrets = false;
};

int ExportCommand::Run() {
  RecordingFile file;
  if (FAILED(file.Open(_path))) return Console::Fail(_path + ": " + file.Reason());
  FILE* out = stdout;
  if (!_output.empty()) {
    out = std::fopen(_output.c_str(), "wbx");
    if (!out) return Console::Fail("cannot make " + _output + ": " + std::strerror(errno));
  }
  Progress progress("export");
  ElementLister lister(file.Messages()->GetStorage());
  StorageElement element;
  uint64_t done = 0, bytes = 0;
  int status = 0;
  for (;;) {
    const ElementLister::Step step = lister.Next(element);
    if (step == ElementLister::Step::End) break;
    if (step == ElementLister::Step::Failed) {
      status = Console::Fail(_path + ": the list of streams cannot be read: " + file.CleanReason(lister.Reason()));
      break;
    }
    if (!element.isStream) continue;
    std::string reason;
    VelOmyStreamHandler* stream = file.OpenStream(element.name, &reason);
    if (!stream) {
      status = Console::Fail(_path + ": the stream \"" + element.name + "\" cannot be read: " + reason);
      break;
    }
    const bool written = StreamJson::Write(ClassifyStreamName(element.name, element.size), stream, _showSecrets,
                                           [out](std::string_view piece) {
                                             return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
                                           });
    bytes += stream->GetStream()->Size();
    stream->Release();
    if (!written) {
      status = Console::Fail("cannot write the export: " + std::string(std::strerror(errno)));
      break;
    }
    progress.Step(++done, bytes);
  }
  if (out != stdout) {
    if (std::fclose(out) != 0 && status == 0) status = Console::Fail("cannot write " + _output);
    if (status != 0) std::remove(_output.c_str());
  }
  return status;
}

}  // namespace

std::unique_ptr<Command> MakeExportCommand() { return std::make_unique<ExportCommand>(); }
