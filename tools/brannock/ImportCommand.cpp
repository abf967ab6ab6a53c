// brannock import: a recording made from JSON Lines.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <unordered_set>

#include "Command.h"
#include "Console.h"
#include "RecordWriter.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "StreamJson.h"
#include "VelOmyStorageHandler.h"

namespace {

// Reads the lines that export writes ("-" for standard input) and makes
// the new recording OUT from them, one stream a line, each written back as
// soon as it is made. A line that is not a stream, or a name seen twice,
// stops the import with the line's number; OUT is then removed, so no half
// recording is left behind.
class ImportCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("import", "Make the new recording OUT from JSON Lines as export "
                                                 "writes them");
    sub->add_option("JSONL", _input, "the JSON Lines (\"-\" for standard input)")->required();
    sub->add_option("OUT", _out, "the new recording")->required();
    return sub;
  }
  int Run() override;

 private:
  // "" on success, else the reason.
  std::string _Import(std::istream& in, VelOmyStorageHandler* messages);

  std::string _input, _out;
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
    if (!target) return "cannot make the stream \"" + stream.name + "\": " + RecordingFile::StorageReason(trap.ReasonSince(mark), _out);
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
             "\": " + (trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), _out) : ResultName(hr));
    ++_streams;
  }
  if (in.bad()) return "a read failed";
  return std::string();
}

void Remove(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
}

int ImportCommand::Run() {
  if (access(_out.c_str(), F_OK) == 0) return Console::Fail(_out + " exists: import writes a new file", 2);
  std::ifstream file;
  std::istream* in = &std::cin;
  if (_input != "-") {
    file.open(_input, std::ios::binary);
    if (!file) return Console::Fail(_input + ": cannot be read");
    in = &file;
  }
  std::string failure;
  {
    ReportTrap trap;
    size_t mark = trap.Mark();
    VelOmyStorageHandler* root = new VelOmyStorageHandler(VelUnicodeString(_out), VEL_STG_RECORD_DATA, 1);
    VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
    if (!messages) {
      const std::string reason = RecordingFile::StorageReason(trap.ReasonSince(mark), _out);
      root->Release();
      Remove(_out);
      return Console::Fail("cannot make " + _out + ": " + reason);
    }
    failure = _Import(*in, messages);
    if (!failure.empty()) failure = (_input == "-" ? std::string("standard input") : _input) + ":" + std::to_string(_line) + ": " + failure;
    mark = trap.Mark();
    messages->Release();
    root->Release();
    if (failure.empty() && trap.ReportedSince(mark)) failure = "cannot write " + _out + ": " + RecordingFile::StorageReason(trap.ReasonSince(mark), _out);
  }
  if (!failure.empty()) {
    Remove(_out);
    return Console::Fail(failure);
  }
  Console::Out("imported " + std::to_string(_streams) + " streams into " + _out + "\n");
  return 0;
}

}  // namespace

std::unique_ptr<Command> MakeImportCommand() { return std::make_unique<ImportCommand>(); }
