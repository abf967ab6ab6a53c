// brannock salvage: copies what a damaged recording still holds into a new
// one, never changing the damaged file.
#include <unistd.h>

#include "Command.h"
#include "Console.h"
#include "OutputFile.h"
#include "Progress.h"
#include "RecordReader.h"
#include "RecordWriter.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "TextEscape.h"

namespace {

// Every storage and every stream that reads whole is copied byte for byte;
// a record damaged part-way keeps the items before the damage and is
// written without its end tag, the mark of a record that was cut (readers
// take it as the record's end; verify and dump tell it). Streams that
// cannot be read are left out. OUT must be a new file.
class SalvageCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("salvage", "Copy every stream of FILE that reads whole into the new "
                                                  "recording OUT (records damaged part-way: the items before "
                                                  "the damage, kept without an end tag, as cut); FILE is "
                                                  "never changed; exit 1 when something was cut or lost");
    sub->add_option("FILE", _path, "the damaged recording")->required();
    sub->add_option("OUT", _out, "the new recording (\"-\" for standard output)")->required();
    AddForceFlag(sub, _force);
    return sub;
  }
  int Run() override;

 private:
  // False when OUT cannot be written (the salvage stops).
  bool _Copy(RecordingFile& file, VelOmyStorageHandler* from, VelOmyStorageHandler* to, const std::string& prefix,
             bool messages);
  bool _CopyStream(RecordingFile& file, VelOmyStorageHandler* from, VelOmyStorageHandler* to,
                   const std::string& prefix, bool messages, const std::string& name);
  bool _WriteFailed(const std::string& path, const std::string& reason);
  void _Note(const std::string& kind, const std::string& path, const std::string& reason) {
    Console::Out(kind + "  " + EscapeText(path) + "  " + EscapeText(reason) + "\n");
  }

  std::string _path, _out;
  std::string _work;  // the file being made, named OUT once whole
  bool _force = false;
  uint64_t _whole = 0, _cut = 0, _lost = 0;
  std::string _writeFailure;
  std::unique_ptr<Progress> _progress;
};

bool SalvageCommand::_WriteFailed(const std::string& path, const std::string& reason) {
  _writeFailure = "cannot write " + path + " into " + (_out == "-" ? std::string("standard output") : _out) + ": " + reason;
  return false;
}

bool SalvageCommand::_CopyStream(RecordingFile& file, VelOmyStorageHandler* from, VelOmyStorageHandler* to,
                                 const std::string& prefix, bool messages, const std::string& name) {
  const std::string path = prefix + name;
  std::string reason;
  VelOmyStreamHandler* source = file.OpenStream(from, name, &reason);
  if (!source) {
    ++_lost;
    _Note("lost", path, reason);
    return true;
  }
  // What is kept is decided before anything is written: the whole stream
  // must read, and a record is read through once to find its damage.
  {
    const std::string unread = file.ReadThrough(source);
    if (!unread.empty()) {
      source->Release();
      ++_lost;
      _Note("lost", path, unread);
      return true;
    }
  }
  std::string damage;
  char mark = 0;
  int keep = 0;
  if (messages && ClassifyStreamName(name, 0).kind != StreamKind::LogInfo) {
    RecordReader check(source);
    check.KeepAtMost(0);
    RecordItem item;
    while (check.Next(item) == RecordReader::Step::Item) {
    }
    if (check.Ending() == RecordEnding::Damaged) {
      damage = check.Reason();
      mark = check.Mark();
      keep = check.Items();
    }
  }
  if (!damage.empty() && mark == 0) {
    // Not even the byte-order mark reads: nothing of the record is left.
    source->Release();
    ++_lost;
    _Note("lost", path, damage);
    return true;
  }

  ReportTrap trap;
  const size_t before = trap.Mark();
  VelOmyStreamHandler* target = to->OpenStream(VelUnicodeString(name), VEL_STG_READWRITE);
  if (!target) {
    source->Release();
    return _WriteFailed(path, RecordingFile::StorageReason(trap.ReasonSince(before), _work));
  }
  HRESULT hr = S_OK;
  if (!damage.empty()) {
    RecordReader reader(source);
    RecordWriter writer(target, mark);
    hr = writer.Begin();
    RecordItem item;
    for (int i = 0; i < keep && SUCCEEDED(hr) && reader.Next(item) == RecordReader::Step::Item; ++i)
      hr = writer.Write(item);
    if (SUCCEEDED(hr)) hr = writer.End(false);
  } else {
    hr = CopyWholeStream(source, target);
  }
  source->Release();
  if (SUCCEEDED(hr)) hr = target->GetStream()->Commit();
  target->Release();
  if (FAILED(hr) || trap.ReportedSince(before))
    return _WriteFailed(path, trap.ReportedSince(before) ? RecordingFile::StorageReason(trap.ReasonSince(before), _work)
                                                         : ResultName(hr));
  if (!damage.empty()) {
    ++_cut;
    _Note("cut", path, "kept " + std::to_string(keep) + " items before: " + damage);
  } else {
    ++_whole;
  }
  if (_progress) _progress->Step(_whole + _cut + _lost, 0);
  return true;
}

bool SalvageCommand::_Copy(RecordingFile& file, VelOmyStorageHandler* from, VelOmyStorageHandler* to,
                           const std::string& prefix, bool messages) {
  ElementLister lister(from->GetStorage());
  StorageElement element;
  for (;;) {
    const ElementLister::Step step = lister.Next(element);
    if (step == ElementLister::Step::End) return true;
    if (step == ElementLister::Step::Failed) {
      ++_lost;
      _Note("lost", prefix.empty() ? "/" : prefix,
            "the rest of the list of elements: " + file.CleanReason(lister.Reason()));
      return true;
    }
    if (element.isStream) {
      if (!_CopyStream(file, from, to, prefix, messages, element.name)) return false;
      continue;
    }
    ReportTrap trap;
    size_t mark = trap.Mark();
    VelOmyStorageHandler* sub = from->OpenStorage(VelUnicodeString(element.name), VEL_STG_READ, 1);
    if (!sub) {
      ++_lost;
      _Note("lost", prefix + element.name + "/",
            trap.ReportedSince(mark) ? file.CleanReason(trap.ReasonSince(mark)) : "the storage cannot be opened");
      continue;
    }
    mark = trap.Mark();
    VelOmyStorageHandler* made = to->OpenStorage(VelUnicodeString(element.name), VEL_STG_READWRITE, 1);
    bool ok = made != nullptr;
    if (!made) _WriteFailed(prefix + element.name + "/", RecordingFile::StorageReason(trap.ReasonSince(mark), _work));
    if (ok) ok = _Copy(file, sub, made, prefix + element.name + "/", prefix.empty() && element.name == "Messages");
    if (made) made->Release();
    sub->Release();
    if (!ok) return false;
  }
}

int SalvageCommand::Run() {
  OutputFile made(OutputFile::Kind::Recording);
  if (!made.Open(_out, _force, {_path})) return Console::Fail(made.Reason(), made.Status());
  _work = made.WorkPath();
  RecordingFile file;
  if (FAILED(file.Open(_path, false, true))) return Console::Fail(_path + ": " + file.Reason());
  bool ok;
  {
    ReportTrap trap;
    const size_t mark = trap.Mark();
    VelOmyStorageHandler* out = new VelOmyStorageHandler(VelUnicodeString(_work), VEL_STG_RECORD_DATA, 1);
    if (!out->GetStorage()) {
      out->Release();
      return Console::Fail("cannot make " + made.Name() + ": " +
                           (trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), _work)
                                                     : std::string("the storage cannot be made")));
    }
    _progress = std::make_unique<Progress>("salvage");
    ok = _Copy(file, file.Root(), out, "", false);
    _progress.reset();
    const size_t closing = trap.Mark();
    out->Release();
    if (ok && trap.ReportedSince(closing)) ok = _WriteFailed("the file", RecordingFile::StorageReason(trap.ReasonSince(closing), _work));
  }
  if (!ok) return Console::Fail(_writeFailure);
  if (!made.Finish()) return Console::Fail(made.Reason(), made.Status());
  Console::Out("salvaged " + EscapeText(_path) + " into " + EscapeText(made.Name()) + ": " + std::to_string(_whole) +
               " streams whole, " + std::to_string(_cut) + " cut, " + std::to_string(_lost) + " lost\n");
  return _cut || _lost ? 1 : 0;
}

}  // namespace

std::unique_ptr<Command> MakeSalvageCommand() { return std::make_unique<SalvageCommand>(); }
