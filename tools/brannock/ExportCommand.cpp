// brannock export: a recording as JSON Lines, one stream a line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "Console.h"
#include "OutputFile.h"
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
    AddOutputOption(sub, _output, "the file to write (\"-\", the default: standard output)");
    AddForceFlag(sub, _force);
    sub->add_flag("--show-secrets", _showSecrets, "export \"scrKey=\" values in clear");
    return sub;
  }
  int Run() override;

 private:
  std::string _path, _output = "-";
  bool _showSecrets = false, _force = false;
};

int ExportCommand::Run() {
  RecordingFile file;
  if (FAILED(file.Open(_path))) return Console::Fail(_path + ": " + file.Reason());
  OutputFile out;
  if (!out.Open(_output, _force, {_path})) return Console::Fail(out.Reason(), out.Status());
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
                                           [&out](std::string_view piece) { return out.Write(piece); });
    bytes += stream->GetStream()->Size();
    stream->Release();
    if (!written) break;  // Finish tells why
    progress.Step(++done, bytes);
  }
  if (status != 0) return status;  // nothing is left under the name asked for
  if (!out.Finish()) return Console::Fail(out.Reason(), out.Status());
  return status;
}

}  // namespace

std::unique_ptr<Command> MakeExportCommand() { return std::make_unique<ExportCommand>(); }
