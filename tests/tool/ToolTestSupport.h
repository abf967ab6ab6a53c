// Helpers of the tool tests: typed records made byte by byte (in either
// byte order), recording files made from named streams through the storage
// runtime, and runs of the brannock program with their standard output,
// standard error and exit status kept apart.
#ifndef ToolTestSupport_h
#define ToolTestSupport_h

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "VelOmyStorageHandler.h"
#include "VelTestFolder.h"
#include "VelToolRun.h"

// A typed record, item by item, as a writer of the given byte order leaves it.
class RecordBytes {
 public:
  explicit RecordBytes(bool bigEndian = false) : _big(bigEndian) { _bytes += bigEndian ? 'B' : 'L'; }
  RecordBytes& Int(int32_t v) {
    _bytes += '\x02';
    return Put(&v, 4);
  }
  RecordBytes& Double(double v) {
    _bytes += '\x01';
    return Put(&v, 8);
  }
  RecordBytes& String(const std::string& s) {
    _bytes += '\x03';
    const uint16_t n = uint16_t(s.size());
    Put(&n, 2);
    _bytes += s;
    return *this;
  }
  RecordBytes& Binary(const std::string& b) {
    _bytes += '\x04';
    const int32_t n = int32_t(b.size());
    Put(&n, 4);
    _bytes += b;
    return *this;
  }
  RecordBytes& Raw(const std::string& b) {
    _bytes += b;
    return *this;
  }
  std::string End() const { return _bytes + '\x05'; }
  std::string Open() const { return _bytes; }

 private:
  RecordBytes& Put(const void* p, size_t n) {
    std::string b(static_cast<const char*>(p), n);
    if (_big) b = std::string(b.rbegin(), b.rend());  // the tests run on little-endian machines
    _bytes += b;
    return *this;
  }
  bool _big;
  std::string _bytes;
};

struct NamedStream {
  std::string name;
  std::string bytes;
};

// Makes the recording `path` with `streams` in "Messages", in that order,
// and, when given, streams of a "LocalSave" storage beside it.
inline bool MakeRecording(const std::string& path, const std::vector<NamedStream>& streams,
                          const std::vector<NamedStream>& localSave = {}) {
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  bool ok = root->GetStorage() != nullptr;
  auto fill = [&ok, root](const char* storageName, const std::vector<NamedStream>& list) {
    if (!ok) return;
    VelOmyStorageHandler* storage = root->OpenStorage(storageName, VEL_STG_READWRITE, 1);
    if (!storage) {
      ok = false;
      return;
    }
    for (const NamedStream& s : list) {
      VelOmyStreamHandler* stream = storage->OpenStream(s.name, VEL_STG_READWRITE);
      if (!stream || FAILED(stream->GetStream()->Write(s.bytes.data(), uint32_t(s.bytes.size()), nullptr)) ||
          FAILED(stream->GetStream()->SetSize(s.bytes.size())) || FAILED(stream->GetStream()->Commit()))
        ok = false;
      if (stream) stream->Release();
    }
    storage->Release();
  };
  fill("Messages", streams);
  if (!localSave.empty()) fill("LocalSave", localSave);
  root->Release();
  return ok;
}

// The streams of "Messages" of `path`, in the storage's order; empty when
// the file does not open.
inline std::vector<NamedStream> ReadRecording(const std::string& path) {
  std::vector<NamedStream> all;
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_READ, 1);
  VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr;
  if (messages) {
    STATSTG element;
    for (int restart = 1; messages->GetStorage()->EnumElements(element, restart) == 0; restart = 0) {
      if (element.type != STGTY_STREAM) continue;
      VelUnicodeString name;
      name.BuildFromChar16(element.pwcsName());
      VelOmyStreamHandler* s = messages->OpenStream(name, VEL_STG_READ);
      if (!s) continue;
      const std::vector<char>& bytes = s->GetStream()->Bytes();
      all.push_back({name.GetUTF8(), std::string(bytes.begin(), bytes.end())});
      s->Release();
    }
    messages->Release();
  }
  root->Release();
  return all;
}

using ToolRun = VelToolRun;

// Runs brannock with `arguments` (each quoted here), standard input from /dev/null.
inline ToolRun Brannock(const std::vector<std::string>& arguments) {
  VelTestFolder scratch;
  const std::string errPath = scratch.File("stderr");
  std::string command = std::string(BRANNOCK_BIN_DIR) + "/brannock";
  for (const std::string& a : arguments) command += " " + VelShellQuote(a);
  command += " </dev/null 2>" + VelShellQuote(errPath);
  ToolRun run = VelRunCommand(command);
  run.err = VelReadWholeFile(errPath);
  return run;
}

#endif
