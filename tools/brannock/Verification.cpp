// verify's work on one file, and its two ways of printing it.
#include "Verification.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
  return (range.last != range.first ? "pages " + std::to_string(range.first) + "-" + std::to_string(range.last) : "page " + std::to_string(range.first));
}

}  // namespace

namespace {

// The storage's own check of the file at `path` (SQLite's integrity check
// among them): "" when it passes, else why.
std::string StorageCheck(const std::string& path) {
  RecordingFile file;
  if (SUCCEEDED(file.Open(path, false, true))) return std::string();
  return file.Reason().empty() ? std::string("cannot be opened") : file.Reason();
}

// The storage's check run in a child process while this one reads the
// pages, so that the two reads of the file go side by side (SQLite's check
// is the longer one); the child's reports never meet this process's report
// sink. Run here, before the pages are read, when a journal lies beside the
// file (the check may recover it into the file) or no child can be made.
class StorageCheckBeside {
 public:
  explicit StorageCheckBeside(const std::string& path) : _path(path) {
    int fds[2];
    if (::access((path + "-wal").c_str(), F_OK) == 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
      _result = StorageCheck(path);
      _done = true;
      return;
    }
    std::fflush(nullptr);
    _pid = ::fork();
    if (_pid == 0) {
      ::close(fds[0]);
      const std::string reason = StorageCheck(path);
      size_t done = 0;
      while (done < reason.size()) {
        const ssize_t n = ::write(fds[1], reason.data() + done, reason.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      ::_exit(reason.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    if (_pid < 0) {
      ::close(fds[0]);
      _result = StorageCheck(path);
      _done = true;
      return;
    }
    _fd = fds[0];
  }
  ~StorageCheckBeside() { Result(); }

  const std::string& Result() {
    if (_done) return _result;
    _done = true;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(_fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) _result.append(buffer, size_t(n));
    ::close(_fd);
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
      _result = StorageCheck(_path);  // the child did not finish: the check once more, here
    } else if (WEXITSTATUS(status) != 0 && _result.empty()) {
      _result = "cannot be opened";
    } else if (WEXITSTATUS(status) == 0) {
      _result.clear();
    }
    return _result;
  }

 private:
  std::string _path;
  pid_t _pid = -1;
  int _fd = -1;
  bool _done = false;
  std::string _result;
};

}  // namespace

VerifyReport VerifyRecording(const std::string& path, Progress* progress) {
  VerifyReport report;
  report.path = path;
  report.storages = 1;  // the root
  std::string pagesFailure;
  const std::string opened = InputPath(path, &pagesFailure);
  if (opened.empty()) {
    report.refused = pagesFailure;
    return report;
  }
  // The storage's own checks, SQLite's integrity check among them, once,
  // beside the one read of every row from the pages.
  StorageCheckBeside check(opened);
  DatabasePages pages;
  if (FAILED(pages.Open(opened, kStorageApplicationId, &pagesFailure))) {
    // Not a storage file at all: nothing of it can be read.
    report.refused = check.Result().empty() ? pagesFailure : check.Result();
    return report;
  }
  VerifySink sink(report, progress);
  ElementScan scan(pages);
  scan.Run(sink);
  sink.Finish();
  report.unread = scan.Unread();
  if (scan.StrangeRows())
    report.findings.push_back(
        {"damaged", "/", "damaged (" + std::to_string(scan.StrangeRows()) + " element rows that no storage makes)"});
  // A check that could not read the file is not a finding of damage; SQLite's
  // check tells a page it failed to read among its findings.
  const std::string& storageFailure = check.Result();
  if (!storageFailure.empty()) {
    const bool damage = storageFailure.rfind("damaged", 0) == 0 && storageFailure.find("I/O error") == std::string::npos &&
                        storageFailure.find("failed to get page") == std::string::npos;
    report.findings.insert(report.findings.begin(), {damage ? "damaged" : "cannot read", "/", storageFailure});
  }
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
