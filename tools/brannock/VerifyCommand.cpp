// brannock verify: reads every stream of every storage of a recording to
// its end and tells what is not whole.
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "Command.h"
#include "Console.h"
#include "Progress.h"
#include "RecordCheck.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "TextEscape.h"

namespace {

// One thing found wrong: what kind of finding, where, and why.
struct Finding {
  std::string kind;  // "damaged", "no end tag", "bytes after end", "bad name"
  std::string path;  // storage path and stream name, "Messages/0004_P_Output"
  std::string reason;
};

// The storage checks of the runtime (on open, on each stream's bytes),
// the structure of every record in "Messages", and the names there: each
// problem one line, then a summary line. Exit 1 when anything is found.
class VerifyCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("verify", "Read every stream of every storage to its end: storage "
                                                 "checks, record structure, stream names; exit 1 when "
                                                 "anything is damaged");
    AddRecordingArgument(sub, _path);
    sub->add_flag("--json", _json, "one JSON object, for scripts");
    return sub;
  }
  int Run() override;

 private:
  void _Walk(RecordingFile& file, VelOmyStorageHandler* storage, const std::string& prefix, bool messages);
  void _Stream(RecordingFile& file, VelOmyStorageHandler* storage, const std::string& prefix, bool messages,
               const StorageElement& element);

  std::string _path;
  bool _json = false;
  std::vector<Finding> _findings;
  uint64_t _storages = 0, _streams = 0, _bytes = 0;
  std::unordered_set<std::string> _exchanges;
  std::unique_ptr<Progress> _progress;
};

void VerifyCommand::_Stream(RecordingFile& file, VelOmyStorageHandler* storage, const std::string& prefix,
                            bool messages, const StorageElement& element) {
  const std::string path = prefix + element.name;
  std::string reason;
  VelOmyStreamHandler* stream = file.OpenStream(storage, element.name, &reason);
  ++_streams;
  if (!stream) {
    _findings.push_back({"damaged", path, reason});
    return;
  }
  _bytes += stream->GetStream()->Size();
  bool checked = false;
  if (messages) {
    const StreamEntry entry = ClassifyStreamName(element.name, element.size);
    if (entry.IsMessage()) _exchanges.insert(entry.ExchangeKey());
    if (entry.kind != StreamKind::LogInfo) {
      checked = true;
      const RecordCheck check = RecordCheck::Of(stream);
      if (!check.Sound()) _findings.push_back({check.StateText(), path, check.reason});
      if (entry.kind == StreamKind::Other)
        _findings.push_back({"bad name", path, "not a message stream name nor a log-info stream name"});
    }
  }
  if (!checked) {
    // Read through: the storage checks the bytes as they are read.
    const std::string unread = file.ReadThrough(stream);
    if (!unread.empty()) _findings.push_back({"damaged", path, unread});
  }
  stream->Release();
  if (_progress) _progress->Step(_streams, _bytes);
}

void VerifyCommand::_Walk(RecordingFile& file, VelOmyStorageHandler* storage, const std::string& prefix,
                          bool messages) {
  ++_storages;
  ElementLister lister(storage->GetStorage());
  StorageElement element;
  for (;;) {
    const ElementLister::Step step = lister.Next(element);
    if (step == ElementLister::Step::End) return;
    if (step == ElementLister::Step::Failed) {
      _findings.push_back({"damaged", prefix.empty() ? "/" : prefix,
                           "the list of elements cannot be read: " + file.CleanReason(lister.Reason())});
      return;
    }
    if (element.isStream) {
      _Stream(file, storage, prefix, messages, element);
      continue;
    }
    ReportTrap trap;
    const size_t mark = trap.Mark();
    VelOmyStorageHandler* sub = storage->OpenStorage(VelUnicodeString(element.name), VEL_STG_READ, 1);
    if (!sub) {
      ++_storages;
      _findings.push_back({"damaged", prefix + element.name + "/",
                           trap.ReportedSince(mark) ? file.CleanReason(trap.ReasonSince(mark))
                                                    : "the storage cannot be opened"});
      continue;
    }
    _Walk(file, sub, prefix + element.name + "/", prefix.empty() && element.name == "Messages");
    sub->Release();
  }
}

int VerifyCommand::Run() {
  RecordingFile file;
  if (FAILED(file.Open(_path, false, true))) return Console::Fail(_path + ": " + file.Reason());
  _progress = std::make_unique<Progress>("verify");
  _Walk(file, file.Root(), "", false);
  _progress.reset();
  if (!file.Messages()) _findings.push_back({"damaged", "Messages/", "no \"Messages\" storage: not a recording"});

  std::map<std::string, size_t> counts;
  for (const Finding& f : _findings) ++counts[f.kind];
  std::string verdict;
  for (const auto& [kind, count] : counts) verdict += (verdict.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
  if (verdict.empty()) verdict = "sound";

  if (_json) {
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const Finding& f : _findings)
      problems.push_back({{"kind", f.kind}, {"stream", JsonSafeText(f.path)}, {"reason", JsonSafeText(f.reason)}});
    nlohmann::ordered_json out = {{"file", JsonSafeText(_path)}, {"storages", _storages}, {"streams", _streams},
                          {"exchanges", _exchanges.size()}, {"bytes", _bytes},
                          {"sound", _findings.empty()}, {"problems", problems}};
    Console::Out(out.dump(-1, ' ', true) + "\n");
  } else {
    for (const Finding& f : _findings)
      Console::Out(f.kind + "  " + EscapeText(f.path) + "  " + EscapeText(f.reason) + "\n");
    Console::Out(EscapeText(_path) + ": " + std::to_string(_storages) + " storages, " + std::to_string(_streams) +
                 " streams, " + std::to_string(_exchanges.size()) + " exchanges, " + std::to_string(_bytes) +
                 " bytes: " + verdict + "\n");
  }
  return _findings.empty() ? 0 : 1;
}

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }
