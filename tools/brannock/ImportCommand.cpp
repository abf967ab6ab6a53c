// brannock import: a recording made from JSON Lines.
#include <fstream>
#include <iostream>
#include <unordered_set>

#include "Command.h"
#include "Console.h"
#include "OutputFile.h"
#include "RecordWriter.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "StreamJson.h"
#include "TextEscape.h"
#include "VelOmyStorageHandler.h"

namespace {

// Reads the lines that export writes ("-" for standard input) and makes
// the new recording OUT from them ("-" for standard output), one stream a
// line, each written back as soon as it is made. A line that is not a
// stream, or a name seen twice, stops the import with the line's number;
// nothing is then left under OUT's name (OutputFile).
class ImportCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("import", "Make the new recording OUT from JSON Lines as export "
                                                 "writes them");
    sub->add_option("JSONL", _input, "the JSON Lines (\"-\" for standard input)")->required();
    sub->add_option("OUT", _out, "the new recording (\"-\" for standard output)")->required();
    AddForceFlag(sub, _force);
    AddJsonFlag(sub, _json);
    return sub;
  }
  int Run() override;

 private:
  // "" on success, else the reason.
  std::string _Import(std::istream& in, VelOmyStorageHandler* messages);

  std::string _input, _out, _work;  // _work: the file being made
  bool _force = false, _json = false;
  size_t _line = 0, _streams = 0;
};

std::string ImportCommand::_Import(std::istream& in, VelOmyStorageHandler* messages) {
  std::unordered_set<std::string> names;
  std::string text;
  while (std::getline(in, text)) {
    ++_line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    ImportedStream stream;
    std::string reason;
    if (!StreamJson::Parse(text, stream, &reason)) return reason;
    if (!names.insert(stream.name).second) return "the stream \"" + stream.name + "\" comes twice";
    ReportTrap trap;
    const size_t mark = trap.Mark();
    VelOmyStreamHandler* target = messages->OpenStream(VelUnicodeString(stream.name), VEL_STG_READWRITE);
    if (!target) return "cannot make the stream \"" + stream.name + "\": " + RecordingFile::StorageReason(trap.ReasonSince(mark), _work);
    HRESULT hr;
    if (stream.raw) {
      hr = WriteWholeStream(target, stream.bytes);
    } else {
      RecordWriter writer(target, stream.mark);
      hr = writer.Begin();
      for (size_t i = 0; i < stream.items.size() && SUCCEEDED(hr); ++i) hr = writer.Write(stream.items[i]);
      if (SUCCEEDED(hr)) hr = writer.End();
    }
    if (SUCCEEDED(hr)) hr = target->GetStream()->Commit();
    target->Release();
    if (FAILED(hr) || trap.ReportedSince(mark))
      return "cannot write the stream \"" + stream.name +
             "\": " + (trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), _work) : ResultName(hr));
    ++_streams;
  }
  if (in.bad()) return "a read failed";
  return std::string();
}

int ImportCommand::Run() {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (_input != "-") {
    file.open(_input, std::ios::binary);
    if (!file) return Console::Fail(_input + ": cannot be read");
    in = &file;
  }
  OutputFile out(OutputFile::Kind::Recording);
  if (!out.Open(_out, _force, {_input})) return Console::Fail(out.Reason(), out.Status());
  _work = out.WorkPath();
  std::string failure;
  {
    ReportTrap trap;
    size_t mark = trap.Mark();
    VelOmyStorageHandler* root = new VelOmyStorageHandler(VelUnicodeString(_work), VEL_STG_RECORD_DATA, 1);
    VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
    if (!messages) {
      const std::string reason = RecordingFile::StorageReason(trap.ReasonSince(mark), _work);
      root->Release();
      return Console::Fail("cannot make " + out.Name() + ": " + reason);
    }
    failure = _Import(*in, messages);
    if (!failure.empty()) failure = (_input == "-" ? std::string("standard input") : _input) + ":" + std::to_string(_line) + ": " + failure;
    mark = trap.Mark();
    messages->Release();
    root->Release();
    if (failure.empty() && trap.ReportedSince(mark)) failure = "cannot write " + out.Name() + ": " + RecordingFile::StorageReason(trap.ReasonSince(mark), _work);
  }
  if (!failure.empty()) return Console::Fail(failure);
  if (!out.Finish()) return Console::Fail(out.Reason(), out.Status());
  if (_json)
    Console::OutJson(Console::Result({{"input", JsonSafeText(_input)}, {"output", JsonSafeText(_out)}, {"streams", _streams}}));
  else
    Console::Out("imported " + std::to_string(_streams) + " streams into " + EscapeText(out.Name()) + "\n");
  return 0;
}

}  // namespace

std::unique_ptr<Command> MakeImportCommand() { return std::make_unique<ImportCommand>(); }
