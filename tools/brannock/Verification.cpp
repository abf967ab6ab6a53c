// verify's work on one file, and its two ways of printing it.
#include "Verification.h"

#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "Console.h"
#include "Progress.h"
#include "RecordReader.h"
#include "RecordingFile.h"
#include "StandardInput.h"
#include "StorageTree.h"
#include "StreamEntry.h"
#include "TextEscape.h"

namespace {

// A set of 64-bit hashes in one open-addressed table that doubles as it
// fills: counting distinct exchanges costs no allocation per stream.
class HashCount {
 public:
  void Insert(uint64_t hash) {
    hash |= 1;  // 0 marks an empty slot
    if ((_count + 1) * 2 > _slots.size()) _Grow();
    size_t at = size_t(hash) & (_slots.size() - 1);
    while (_slots[at] != 0 && _slots[at] != hash) at = (at + 1) & (_slots.size() - 1);
    if (_slots[at] == 0) {
      _slots[at] = hash;
      ++_count;
    }
  }
  uint64_t Count() const { return _count; }

 private:
  void _Grow() {
    std::vector<uint64_t> old;
    old.swap(_slots);
    _slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
    _count = 0;
    for (uint64_t h : old)
      if (h) Insert(h);
  }
  std::vector<uint64_t> _slots;
  uint64_t _count = 0;
};

uint64_t Hash(const char* p, size_t n) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    hash ^= static_cast<unsigned char>(p[i]);
    hash *= 1099511628211ull;
  }
  return hash ^ (hash >> 29);
}

// Takes each row read from the file's pages once.
class VerifySink : public ElementScan::Sink {
 public:
  VerifySink(VerifyReport& report, Progress* progress) : _report(report), _progress(progress) {}

  bool Row(const ElementRow& row) override {
    bool made = false;
    StorageTree::Node& holder = _tree.Holder(row.parent, &made);
    _name.assign(row.name, row.nameSize);
    if (made)
      _Find("parent lost", holder.path,
            "the storage that holds these elements (element " + std::to_string(row.parent) + ") cannot be read");
    if (row.type == STGTY_STORAGE) {
      ++_report.storages;
      if (row.state != ElementRow::State::Sound) {
        _Find("damaged", holder.path + _name + "/",
              row.state == ElementRow::State::Cut ? "damaged (a page of the row of storage \"" + _name + "\" cannot be read)"
                                                  : "damaged (the row of storage \"" + _name + "\" fails its check)");
        return true;
      }
      StorageTree::Node& node = _tree.Add(row.id, row.name, row.nameSize, holder);
      if (node.messages) _messages = true;
      return true;
    }
    // The path is made only for a finding: the walk allocates nothing per row.
    auto path = [&holder, this] { return holder.path + _name; };
    if (row.type != STGTY_STREAM) {
      _Find("damaged", path(), "an element of unknown type " + std::to_string(row.type));
      return true;
    }
    ++_report.streams;
    _report.bytes += row.size;
    if (row.state == ElementRow::State::Cut) {
      _Find("damaged", path(), "damaged (a page of the bytes of stream \"" + _name + "\" cannot be read)");
    } else if (row.state == ElementRow::State::BadCheck) {
      _Find("damaged", path(), "damaged (the bytes of stream \"" + _name + "\" fail their check)");
    } else if (holder.messages) {
      const StreamEntry entry = ClassifyStreamName(_name, row.size);
      if (entry.IsMessage()) {
        const size_t keyLength = _name.size() - std::strlen(StreamTypeText(entry.kind));
        _exchanges.Insert(Hash(row.name, keyLength));
      }
      if (entry.kind != StreamKind::LogInfo) {
        RecordReader reader(row.data, row.size);
        reader.KeepAtMost(0);
        while (reader.Next(_item) == RecordReader::Step::Item) {
        }
        if (reader.Ending() != RecordEnding::Sound) {
          RecordCheckState state{reader.Ending()};
          _Find(state.Text(), path(), reader.Reason());
        }
        if (entry.kind == StreamKind::Other)
          _Find("bad name", path(), "not a message stream name nor a log-info stream name");
      }
    }
    if (_progress) _progress->Step(_report.streams, _report.bytes);
    return true;
  }

  void Finish() {
    _report.exchanges = _exchanges.Count();
    if (!_messages) _Find("damaged", "Messages/", "no \"Messages\" storage: not a recording");
  }

 private:
  struct RecordCheckState {
    RecordEnding ending;
    const char* Text() const {
      switch (ending) {
        case RecordEnding::BytesAfterEnd: return "bytes after end";
        case RecordEnding::NoEndTag: return "no end tag";
        default: return "damaged";
      }
    }
  };
  void _Find(const char* kind, const std::string& path, const std::string& reason) {
    _report.findings.push_back({kind, path, reason});
  }

  VerifyReport& _report;
  Progress* _progress;
  StorageTree _tree;
  HashCount _exchanges;
  std::string _name;
  RecordItem _item;
  bool _messages = false;
};

std::string PagesText(const UnreadPages& range) {
  return "pages " + std::to_string(range.first) + (range.last != range.first ? "-" + std::to_string(range.last) : "");
}

}  // namespace

VerifyReport VerifyRecording(const std::string& path, Progress* progress) {
  VerifyReport report;
  report.path = path;
  report.storages = 1;  // the root
  // The storage's own checks, SQLite's integrity check among them, once.
  std::string storageFailure;
  {
    RecordingFile file;
    if (FAILED(file.Open(path, false, true))) storageFailure = file.Reason();
  }
  DatabasePages pages;
  std::string pagesFailure;
  const std::string opened = InputPath(path, &pagesFailure);
  if (opened.empty() || FAILED(pages.Open(opened, kStorageApplicationId, &pagesFailure))) {
    // Not a storage file at all: nothing of it can be read.
    report.refused = storageFailure.empty() ? pagesFailure : storageFailure;
    return report;
  }
  // A check that could not read the file is not a finding of damage.
  if (!storageFailure.empty()) {
    // SQLite's check tells a page it failed to read among its findings.
    const bool damage = storageFailure.rfind("damaged", 0) == 0 && storageFailure.find("I/O error") == std::string::npos &&
                        storageFailure.find("failed to get page") == std::string::npos;
    report.findings.push_back({damage ? "damaged" : "cannot read", "/", storageFailure});
  }
  // Then every row, once, from the pages.
  VerifySink sink(report, progress);
  ElementScan scan(pages);
  scan.Run(sink);
  sink.Finish();
  report.unread = scan.Unread();
  if (scan.StrangeRows())
    report.findings.push_back(
        {"damaged", "/", "damaged (" + std::to_string(scan.StrangeRows()) + " element rows that no storage makes)"});
  return report;
}

int PrintVerifyReport(const VerifyReport& report, bool json) {
  if (!report.refused.empty()) return Console::Fail(report.path + ": " + report.refused);
  std::map<std::string, size_t> counts;
  for (const VerifyFinding& f : report.findings) ++counts[f.kind];
  if (!report.unread.empty()) counts["unreadable"] += report.unread.size();
  std::string verdict;
  for (const auto& [kind, count] : counts) verdict += (verdict.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
  if (verdict.empty()) verdict = "sound";

  if (json) {
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const VerifyFinding& f : report.findings)
      problems.push_back({{"kind", f.kind}, {"stream", JsonSafeText(f.path)}, {"reason", JsonSafeText(f.reason)}});
    nlohmann::ordered_json out = {{"format", 1}, {"file", JsonSafeText(report.path)}, {"storages", report.storages},
                                  {"streams", report.streams},         {"exchanges", report.exchanges},
                                  {"bytes", report.bytes},             {"sound", report.Sound()},
                                  {"problems", problems}};
    if (!report.unread.empty()) {
      nlohmann::ordered_json unread = nlohmann::ordered_json::array();
      for (const UnreadPages& range : report.unread)
        unread.push_back({{"first", range.first}, {"last", range.last}, {"reason", range.reason}});
      out["unreadable"] = unread;
    }
    Console::Out(out.dump(-1, ' ', true) + "\n");
  } else {
    for (const VerifyFinding& f : report.findings)
      Console::Out(f.kind + "  " + EscapeText(f.path) + "  " + EscapeText(f.reason) + "\n");
    for (const UnreadPages& range : report.unread)
      Console::Out("unreadable  " + PagesText(range) + "  " + range.reason + "\n");
    std::string line = EscapeText(report.path) + ": " + std::to_string(report.storages) + " storages, " +
                       std::to_string(report.streams) + " streams, " + std::to_string(report.exchanges) +
                       " exchanges, " + std::to_string(report.bytes) + " bytes: " + verdict;
    if (!report.unread.empty()) line += "; " + std::to_string(report.streams) + " streams found anyway";
    Console::Out(line + "\n");
  }
  return report.Sound() ? 0 : 1;
}
