// Salvage of a recording from its pages into a new storage file.
#include "RecordingSalvage.h"

#include <unistd.h>

#include <memory>

#include "RecordReader.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "StandardInput.h"
#include "StorageTree.h"
#include "StreamEntry.h"
#include "VelOmyStorageHandler.h"

namespace {

// Streams written back together: one transaction for many small streams,
// a bounded amount of bytes held waiting.
constexpr size_t kBatchStreams = 256;
// The limit, 8 MiB, is tested after a stream is added, so a single 20 MiB stream is still accepted
// and then committed at once.
constexpr size_t kBatchBytes = 8 << 20;

// Receives the scanned rows one by one and rebuilds them in OUT. Storages are opened as their rows
// arrive; streams are written and kept open in `_batch` until _Flush commits and releases them. A
// false return means that OUT could not be written, with the text in `_result.writeFailure`; a
// lost element is only counted and noted. The constructor's arguments are held by reference and
// must outlive the sink.
class SalvageSink : public ElementScan::Sink {
 public:
  SalvageSink(const std::string& out, const std::string& outName, const SalvageNote& note, const std::function<void(uint64_t)>& progress,
              SalvageResult& result)
      : _outPath(out), _outName(outName), _note(note), _progress(progress), _result(result) {}
  // Commits what an early stop left in the batch, and releases the streams before the storages
  // that hold them. A failure here can still write to `_result`.
  ~SalvageSink() override {
    _Flush();
    _tree.ForEach([](StorageTree::Node& node) {
      if (node.out) node.out->Release();
      node.out = nullptr;
    });
  }

  // Makes OUT; false after a failure.
  bool Start() {
    ReportTrap trap;
    const size_t mark = trap.Mark();
    bool made = false;
    // Parent 0 stands for the root of the copy. Its `out` must be set before any row arrives,
    // since _Open climbs to it.
    StorageTree::Node& root = _tree.Holder(0, &made);
    root.out = new VelOmyStorageHandler(VelUnicodeString(_outPath), VEL_STG_RECORD_DATA, 1);
    if (root.out->GetStorage()) return true;
    _result.writeFailure = "cannot make " + _outName + ": " +
                           (trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), _outPath)
                                                     : std::string("the storage cannot be made"));
    return false;
  }

  bool Row(const ElementRow& row) override {
    bool made = false;
    StorageTree::Node& holder = _tree.Holder(row.parent, &made);
    const std::string name(row.name, row.nameSize);
    // The holder is looked up before this test because the note needs its path. Returning true
    // lets the scan go on past a lost element.
    if (row.state != ElementRow::State::Sound) {
      ++_result.lost;
      _note("lost", holder.path + name + (row.type == STGTY_STORAGE ? "/" : ""),
            row.state == ElementRow::State::Cut ? "a page of its bytes cannot be read" : "its row fails its check");
      return true;
    }
    if (made) _note("moved", holder.path, "the storage that held it (element " + std::to_string(row.parent) + ") is lost");
    if (row.type == STGTY_STORAGE) {
      // The node is added before its storage is opened, so that a failure can be told with its
      // path. `holder` is used again after Add, so the tree must keep references to its nodes
      // valid as it grows.
      StorageTree::Node& node = _tree.Add(row.id, row.name, row.nameSize, holder);
      VelOmyStorageHandler* in = _Open(holder);
      if (!in) return false;
      ReportTrap trap;
      const size_t mark = trap.Mark();
      node.out = in->OpenStorage(VelUnicodeString(name), VEL_STG_READWRITE, 1);
      if (!node.out) return _Failed(node.path, trap, mark);
      return true;
    }
    if (row.type != STGTY_STREAM) {
      ++_result.lost;
      _note("lost", holder.path + name, "an element of unknown type " + std::to_string(row.type));
      return true;
    }
    return _Stream(row, holder, name);
  }

  bool Finish() {
    if (!_Flush()) return false;
    return true;
  }

 private:
  // The copy of `node`, made when it is first needed (a recovered storage).
  VelOmyStorageHandler* _Open(StorageTree::Node& node) {
    if (node.out) return node.out;
    StorageTree::Node* parent = nullptr;
    std::string name;
    bool made = false;
    // A recovered storage with id 17 first needs "Recovered", which needs the root; the root's
    // `out` is set by Start, so the recursion ends there. The result is "17" opened inside
    // "Recovered".
    if (&node == &_tree.RecoveredTop()) {
      parent = &_tree.Holder(0, &made);
      name = StorageTree::kRecovered;
    } else {
      parent = &_tree.RecoveredTop();
      name = std::to_string(node.id);
    }
    VelOmyStorageHandler* in = _Open(*parent);
    if (!in) return nullptr;
    ReportTrap trap;
    const size_t mark = trap.Mark();
    node.out = in->OpenStorage(VelUnicodeString(name), VEL_STG_READWRITE, 1);
    if (!node.out) _Failed(node.path, trap, mark);
    return node.out;
  }

  bool _Stream(const ElementRow& row, StorageTree::Node& holder, const std::string& name) {
    const std::string path = holder.path + name;
    size_t keep = row.size;
    std::string damage;
    const StreamKind kind = ClassifyStreamName(name, row.size).kind;
    // Under "Messages" every kind but LogInfo is checked as a record. In a recovered storage the
    // original parent is unknown, so Other is left out too. Streams not checked are copied whole.
    const bool record = holder.messages ? kind != StreamKind::LogInfo
                                        : holder.recovered && kind != StreamKind::LogInfo && kind != StreamKind::Other;
    int items = 0;
    if (record) {
      RecordReader check(row.data, row.size);
      check.KeepAtMost(0);
      RecordItem item;
      // The body is empty because only the outcome matters: how the record ends, where the problem
      // lies and how many items came before it.
      while (check.Next(item) == RecordReader::Step::Item) {
      }
      if (check.Ending() == RecordEnding::Damaged) {
        if (check.Mark() == 0) {
          // Not even the byte-order mark reads: nothing of the record is left.
          ++_result.lost;
          _note("lost", path, check.Reason());
          return true;
        }
        damage = check.Reason();
        // For a record of 1000 bytes with its problem at offset 640 after 12 items, 640 bytes are
        // written and the note says 12 items were kept. Any ending but Damaged keeps the full
        // size.
        keep = size_t(check.ProblemOffset());
        items = check.Items();
      }
    }
    VelOmyStorageHandler* in = _Open(holder);
    if (!in) return false;
    ReportTrap trap;
    const size_t mark = trap.Mark();
    VelOmyStreamHandler* target = in->OpenStream(VelUnicodeString(name), VEL_STG_READWRITE);
    if (!target) return _Failed(path, trap, mark);
    HRESULT hr = target->GetStream()->Write(row.data, uint32_t(keep), nullptr);
    if (SUCCEEDED(hr)) hr = target->GetStream()->SetSize(keep);
    // Queued before the result is tested, so that _Flush releases the stream on the failure path
    // as well.
    _batch.push_back(target);
    _batchBytes += keep;
    if (FAILED(hr) || trap.ReportedSince(mark)) {
      _writeFailure = trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), _outPath)
                                               : ResultName(hr);
      _result.writeFailure = "cannot write " + path + " into " + _outName + ": " + _writeFailure;
      return false;
    }
    if (!damage.empty()) {
      ++_result.cut;
      _note("cut", path, "kept " + std::to_string(items) + " items before: " + damage);
    } else {
      ++_result.whole;
    }
    // Counted on top of `whole` or `cut`, not instead of them, so the progress sum leaves it out.
    if (holder.recovered) ++_result.recovered;
    if (_progress) _progress(_result.whole + _result.cut + _result.lost);
    if (_batch.size() >= kBatchStreams || _batchBytes >= kBatchBytes) return _Flush();
    return true;
  }

  // Writes the streams waiting back in one transaction.
  bool _Flush() {
    if (_batch.empty()) return true;
    ReportTrap trap;
    const size_t mark = trap.Mark();
    const HRESULT hr = VelOmyStreamHandler::CommitStreams(_batch.data(), _batch.size());
    // Released whether or not the commit succeeded; with the batch emptied, a later _Flush from
    // the destructor does nothing.
    for (VelOmyStreamHandler* s : _batch) s->Release();
    _batch.clear();
    _batchBytes = 0;
    if (FAILED(hr) || trap.ReportedSince(mark)) {
      // The first failure is kept, as later ones may only follow from it.
      if (_result.writeFailure.empty())
        _result.writeFailure = "cannot write into " + _outName + ": " +
                               (trap.ReportedSince(mark)
                                    ? RecordingFile::StorageReason(trap.ReasonSince(mark), _outPath)
                                    : ResultName(hr));
      return false;
    }
    return true;
  }

  // Returns false in every case so that callers can return it directly. `mark` must come from
  // `trap`, taken before the step that failed.
  bool _Failed(const std::string& path, ReportTrap& trap, size_t mark) {
    if (_result.writeFailure.empty())
      _result.writeFailure = "cannot write " + path + " into " + _outName + ": " +
                             (trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), _outPath)
                                                       : std::string("the storage cannot be opened"));
    return false;
  }

  const std::string& _outPath;
  const std::string& _outName;
  const SalvageNote& _note;
  const std::function<void(uint64_t)>& _progress;
  SalvageResult& _result;
  StorageTree _tree;
  std::vector<VelOmyStreamHandler*> _batch;
  size_t _batchBytes = 0;
  std::string _writeFailure;
};

// Also removes the side files SQLite may leave next to a database. Results of unlink are ignored,
// so a missing file does no harm.
void Remove(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
}

}  // namespace

SalvageResult SalvageRecording(const std::string& path, const std::string& out, const std::string& outName,
                               const SalvageNote& note, const std::function<void(uint64_t)>& progress) {
  SalvageResult result;
  DatabasePages pages;
  const std::string opened = InputPath(path, &result.refused);
  // Returns before the sink exists, so a refused input leaves OUT untouched.
  if (opened.empty() || FAILED(pages.Open(opened, kStorageApplicationId, &result.refused))) return result;
  {
    // Declared before the sink so that it outlives it and catches reports made while the copy
    // closes.
    ReportTrap trap;
    auto sink = std::make_unique<SalvageSink>(out, outName, note, progress, result);
    bool ok = sink->Start();
    if (ok) {
      ElementScan scan(pages);
      ok = scan.Run(*sink) && sink->Finish();
      result.unread = scan.Unread();
      // OUT has already been made by now; setting `writeFailure` is what gets it removed below.
      if (ok && scan.Rows() == 0) {
        result.writeFailure = path + ": no element of the storage can be read";
        ok = false;
      }
    }
    // The copy is closed (checkpointed into one file) when the sink goes.
    const size_t closing = trap.Mark();
    sink.reset();
    // Tested only when all went well before, so that a closing report does not replace the earlier
    // reason.
    if (ok && trap.ReportedSince(closing))
      result.writeFailure =
          "cannot write into " + outName + ": " + RecordingFile::StorageReason(trap.ReasonSince(closing), out);
  }
  // Runs after the block above has closed the copy.
  if (!result.writeFailure.empty()) Remove(out);
  return result;
}
