// brannock salvage: copies what a damaged or cut recording still holds into
// a new one, never changing the damaged file.
#include "Command.h"
#include "Console.h"
#include "OutputFile.h"
#include "Progress.h"
#include "RecordingSalvage.h"
#include "TextEscape.h"

namespace {

// The file is read page by page, not through SQLite, so that a file whose
// structure is damaged or cut still gives up every row whose CRC holds;
// rows whose storage is lost go under "Recovered/<its id>/". A record
// damaged part-way keeps the items before the damage, written without its
// end tag, the mark of a record that was cut (readers take it as the
// record's end; verify and dump tell it). OUT must be a new file.
class SalvageCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("salvage", "Copy every stream of FILE whose row reads whole, even from a "
                                                  "damaged or cut file, into the new recording OUT (records damaged "
                                                  "part-way: the items before the damage, kept without an end tag, "
                                                  "as cut; streams whose storage is lost: under \"Recovered\"); "
                                                  "FILE is never changed; exit 1 when something was cut or lost");
    sub->add_option("FILE", _path, "the damaged recording")->required();
    sub->add_option("OUT", _out, "the new recording (\"-\" for standard output)")->required();
    AddForceFlag(sub, _force);
    AddJsonFlag(sub, _json);
    return sub;
  }
  int Run() override;

 private:
  // A stream cut or lost, or pages not read: a line, or an entry of the JSON object.
  void _Note(const char* kind, const std::string& path, const std::string& reason) {
    if (_json) _notes.push_back({{"kind", kind}, {"path", JsonSafeText(path)}, {"reason", JsonSafeText(reason)}});
    else Console::Out(std::string(kind) + "  " + EscapeText(path) + "  " + EscapeText(reason) + "\n");
  }

  std::string _path, _out;
  bool _force = false, _json = false;
  nlohmann::ordered_json _notes = nlohmann::ordered_json::array();
};

int SalvageCommand::Run() {
  OutputFile made(OutputFile::Kind::Recording);
  if (!made.Open(_out, _force, {_path})) return Console::Fail(made.Reason(), made.Status());
  SalvageResult result;
  {
    Progress progress("salvage");
    auto note = [this](const char* kind, const std::string& path, const std::string& reason) { _Note(kind, path, reason); };
    result = SalvageRecording(_path, made.WorkPath(), made.Name(), note,
                              [&progress](uint64_t streams) { progress.Step(streams, 0); });
  }
  if (!result.refused.empty()) return Console::Fail(_path + ": " + result.refused);
  if (!result.writeFailure.empty()) return Console::Fail(result.writeFailure);
  if (!made.Finish()) return Console::Fail(made.Reason(), made.Status());
  for (const UnreadPages& range : result.unread)
    _Note("unreadable",
          (range.last != range.first ? "pages " + std::to_string(range.first) + "-" + std::to_string(range.last) : "page " + std::to_string(range.first)),
         range.reason);
  if (_json) {
    Console::OutJson(Console::Result({{"file", JsonSafeText(_path)},
                                      {"output", JsonSafeText(_out)},
                                      {"whole", result.whole},
                                      {"cut", result.cut},
                                      {"lost", result.lost},
                                      {"recovered", result.recovered},
                                      {"notes", _notes}}));
    return result.Complete() ? 0 : 1;
  }
  std::string summary = "salvaged " + EscapeText(_path) + " into " + EscapeText(made.Name()) + ": " +
                        std::to_string(result.whole) + " streams whole, " + std::to_string(result.cut) + " cut, " +
                        std::to_string(result.lost) + " lost";
  if (result.recovered) summary += "; " + std::to_string(result.recovered) + " of them under \"Recovered\"";
  Console::Out(summary + "\n");
  return result.Complete() ? 0 : 1;
}

}  // namespace

std::unique_ptr<Command> MakeSalvageCommand() { return std::make_unique<SalvageCommand>(); }
