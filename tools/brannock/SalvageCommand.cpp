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
    return sub;
  }
  int Run() override;

 private:
  std::string _path, _out;
  bool _force = false;
};

void Note(const char* kind, const std::string& path, const std::string& reason) {
  Console::Out(std::string(kind) + "  " + EscapeText(path) + "  " + EscapeText(reason) + "\n");
}

int SalvageCommand::Run() {
  OutputFile made(OutputFile::Kind::Recording);
  if (!made.Open(_out, _force, {_path})) return Console::Fail(made.Reason(), made.Status());
  SalvageResult result;
  {
    Progress progress("salvage");
    result = SalvageRecording(_path, made.WorkPath(), made.Name(), Note,
                              [&progress](uint64_t streams) { progress.Step(streams, 0); });
  }
  if (!result.refused.empty()) return Console::Fail(_path + ": " + result.refused);
  if (!result.writeFailure.empty()) return Console::Fail(result.writeFailure);
  if (!made.Finish()) return Console::Fail(made.Reason(), made.Status());
  for (const UnreadPages& range : result.unread)
    Note("unreadable",
         (range.last != range.first ? "pages " + std::to_string(range.first) + "-" + std::to_string(range.last) : "page " + std::to_string(range.first)),
         range.reason);
  std::string summary = "salvaged " + EscapeText(_path) + " into " + EscapeText(made.Name()) + ": " +
                        std::to_string(result.whole) + " streams whole, " + std::to_string(result.cut) + " cut, " +
                        std::to_string(result.lost) + " lost";
  if (result.recovered) summary += "; " + std::to_string(result.recovered) + " of them under \"Recovered\"";
  Console::Out(summary + "\n");
  return result.Complete() ? 0 : 1;
}

}  // namespace

std::unique_ptr<Command> MakeSalvageCommand() { return std::make_unique<SalvageCommand>(); }
