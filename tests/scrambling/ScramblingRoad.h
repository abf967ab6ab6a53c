// Helpers of the scrambling tests: a keyring file with fresh random keys and
// the setting that names it, queries behind a session header that names a
// key and version, reading whole messages through a tube, and
// the chains of tubes that carry a scrambled exchange.
#ifndef ScramblingRoad_h
#define ScramblingRoad_h

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PLMMaintenanceCompatibilityServices.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlRecord.h"
#include "VelComSidlWriteMessage.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyTubeRecorder.h"
#include "VelScopedSetting.h"
#include "VelTestFolder.h"
#include "VelTestOutput.h"

using Message = VelComSidlMessage;
using Item = VelComSidlItem;

constexpr const char* kKeyringSetting = "BRANNOCK_SCRAMBLING_KEYRING";

using ScopedSetting = VelScopedSetting;

// A keyring file of fresh random keys, readable by its owner only.
class TestKeyring {
 public:
  TestKeyring(const VelTestFolder& folder, const std::vector<unsigned>& numbers,
              const char* name = "keyring") {
    _path = folder.File(name);
    std::random_device random;
    std::string text = "# test keys\n";
    for (unsigned number : numbers) {
      std::string hex;
      for (int i = 0; i < 32; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", unsigned(random() & 0xff));
        hex += h;
      }
      _hex[number] = hex;
      text += std::to_string(number) + " " + hex + "\n";
    }
    VelWriteWholeFile(_path, text);
    chmod(_path.c_str(), 0600);
  }
  const std::string& Path() const { return _path; }
  // The key of `number` as written in the file.
  const std::string& Hex(unsigned number) { return _hex[number]; }
  std::vector<std::string> AllHex() const {
    std::vector<std::string> all;
    for (const auto& entry : _hex) all.push_back(entry.second);
    return all;
  }

 private:
  std::string _path;
  std::map<unsigned, std::string> _hex;
};

// A session header of kind 1 holding `strings`, then the body items.
inline Message HeaderThen(const std::vector<std::string>& strings, const Message& body) {
  Message items = {Item::Int(1), Item::Int(int(strings.size()))};
  for (const std::string& s : strings) items.push_back(Item::String(s));
  items.insert(items.end(), body.begin(), body.end());
  return items;
}

// A query whose header names key `key` and scheme `version`.
inline Message KeyedQuery(unsigned key, const Message& body, unsigned version = 1) {
  return HeaderThen({"user=alice", "scrKey=" + std::to_string(key),
                     "scrVersion=" + std::to_string(version)},
                    body);
}

// Reads an answer shaped like `shape`, each binary in reads of `piece` bytes.
// S_OK and the items, or the first failure (the items read before it kept).
inline HRESULT ReadItems(VelIComSidlInputStream* stream, const Message& shape, Message& got,
                         unsigned piece = 1 << 20) {
  got.clear();
  HRESULT hr = stream->BeginStream();
  for (size_t i = 0; i < shape.size() && SUCCEEDED(hr); ++i) {
    Item item;
    item.kind = shape[i].kind;
    switch (item.kind) {
      case VelComSidlDoubleItem: hr = stream->ReadDouble(item.doubleValue); break;
      case VelComSidlIntItem: {
        int v = 0;
        hr = stream->ReadInt(v);
        item.intValue = v;
        break;
      }
      case VelComSidlStringItem: {
        VelUnicodeString s;
        hr = stream->ReadString(s);
        item.bytes = s.GetUTF8();
        break;
      }
      case VelComSidlBinaryItem: {
        std::string buffer(piece, '\0');
        for (int n = 0; n < 100000; ++n) {
          unsigned count = 0;
          hr = stream->ReadBinary(buffer.data(), piece, &count);
          if (FAILED(hr)) break;
          item.bytes.append(buffer.data(), count);
          if (hr == S_FALSE) break;
        }
        break;
      }
    }
    if (SUCCEEDED(hr)) got.push_back(item);
  }
  if (FAILED(hr)) return hr;
  return stream->EndStream();
}

// One exchange through `tube`: the query, then the answer read in the
// shape of the echo of the query.
struct Exchanged {
  HRESULT query = E_FAIL;
  HRESULT answer = E_FAIL;
  Message items;
};

inline Exchanged Exchange(VelIComSidlStreamTube* tube, const Message& query,
                          unsigned piece = 1 << 20) {
  Exchanged result;
  VelIComSidlOutputStream* q = nullptr;
  result.query = tube->GetQueryStream(&q);
  if (q) {
    result.query = VelComSidlWriteMessage(q, query);
    q->Release();
  }
  if (FAILED(result.query)) return result;
  VelIComSidlInputStream* a = nullptr;
  result.answer = tube->GetAnswerStream(&a);
  if (!a) return result;
  result.answer = ReadItems(a, query, result.items, piece);
  a->Release();
  return result;
}

// The items of the typed record in `stream`.
inline Message Recorded(VelOmyStreamHandler* stream) {
  VelTestOutput* out = new VelTestOutput();
  {
    VelOmyEndianSafeStreamWithTypes record(stream);
    record.Extract(out);
  }
  Message items = out->items;
  out->Release();
  return items;
}

// The loopback tube (an in-process server that echoes every query).
inline VelIComSidlStreamTube_var Loopback() {
  VelHashDico parameters;
  parameters.Insert("SidlTubeKind", const_cast<char*>("loopback"));
  VelIComSidlStreamTube* tube = nullptr;
  VelComSidlCreateStreamTube(&parameters, &tube);
  VelIComSidlStreamTube_var result;
  result.Attach(tube);
  return result;
}

// The server's side in process: the loopback behind an unscrambling tube,
// which unscrambles queries and scrambles answers.
inline VelIComSidlStreamTube_var ServerSide() {
  return PLMMaintenanceCompatibilityServices::CreateUnscramblingTube(Loopback());
}

// A recorder of the exchange (processorClass, index) of `storage` in front of `live`.
inline VelIComSidlStreamTube_var Recorder(PLMMaintenanceMessageStorage& storage,
                                          const VelIComSidlStreamTube_var& live,
                                          const char* processorClass, int index) {
  VelOmyStreamHandler* answer = storage.GetMessageStream(
      PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceInputMessage));
  VelOmyStreamHandler* query = storage.GetMessageStream(
      PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceOutputMessage));
  VelHashDico parameters;
  parameters.Insert("SidlProcessorClass", const_cast<char*>(processorClass));
  VelIComSidlStreamTube_var recorder;
  recorder.Attach(new VelOmyTubeRecorder(live.GetPointer(), &parameters, answer, query, 0));
  if (answer) answer->Release();
  if (query) query->Release();
  return recorder;
}

// A recording file with its "Messages" storage, released together.
class TestRecording {
 public:
  explicit TestRecording(const std::string& path) {
    _root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    _messages = _root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
    storage = new PLMMaintenanceMessageStorage(_messages);
  }
  ~TestRecording() {
    delete storage;
    if (_messages) _messages->Release();
    _root->Release();
  }
  TestRecording(const TestRecording&) = delete;
  TestRecording& operator=(const TestRecording&) = delete;
  VelOmyStorageHandler* Messages() const { return _messages; }
  PLMMaintenanceMessageStorage* storage = nullptr;

 private:
  VelOmyStorageHandler* _root = nullptr;
  VelOmyStorageHandler* _messages = nullptr;
};

inline std::vector<std::string> Binaries(const Message& items) {
  std::vector<std::string> out;
  for (const Item& item : items)
    if (item.kind == VelComSidlBinaryItem) out.push_back(item.bytes);
  return out;
}

#endif
