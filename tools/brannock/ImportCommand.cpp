// brannock import: a recording made from JSON Lines.
#include <fstream>
#include <iostream>
#include <unordered_set>

#include "Command.h"
#include "Console.h"
#include "NewRecording.h"
#include "OutputFile.h"
#include "StreamJson.h"
#include "TextEscape.h"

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
  std::string _Import(std::istream& in, NewRecording& recording);

  std::string _input, _out;
  bool _force = false, _json = false;
  size_t _line = 0, _streams = 0;
};

std::string ImportCommand::_Import(std::istream& in, NewRecording& recording) {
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
    const StreamWrite written = stream.raw ? recording.WriteBytes(stream.name, stream.bytes)
                                           : recording.WriteRecord(stream.name, stream.items, stream.mark);
    if (written.failed == StreamWrite::Failed::Making)
      return "cannot make the stream \"" + stream.name + "\": " + written.reason;
    if (!written.Done()) return "cannot write the stream \"" + stream.name + "\": " + written.reason;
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
  std::string failure;
  {
    NewRecording recording;
    if (!recording.Create(out.WorkPath())) return Console::Fail("cannot make " + out.Name() + ": " + recording.Reason());
    failure = _Import(*in, recording);
    if (!failure.empty()) failure = (_input == "-" ? std::string("standard input") : _input) + ":" + std::to_string(_line) + ": " + failure;
    if (!recording.Close() && failure.empty()) failure = "cannot write " + out.Name() + ": " + recording.Reason();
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
