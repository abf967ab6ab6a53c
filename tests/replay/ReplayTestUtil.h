// Helpers of the replay tests, which go the client's road only: managers
// created by class name, their tube factories, queries written and answers
// read item by item, a reporter that keeps what it hears, and settings
// scoped to a test.
#ifndef ReplayTestUtil_h
#define ReplayTestUtil_h

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VelComSidlRecord.h"
#include "VelTestReadItem.h"
#include "VelDictionary.h"
#include "VelHashDico.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelIPLMMaintenanceTubeErrorReporter.h"
#include "VelQuery.h"
#include "VelReleaseRef.h"
#include "VelScopedSetting.h"
#include "VelTestOutput.h"
#include "VelTestParameters.h"

using Lines = std::vector<std::string>;

template <class T>
using Ref = VelRef<T>;

// A manager made by class name, with its record data path set.
inline VelIOmySessionRecordManager* CreateManager(const char* className, const std::string& path) {
  void* out = nullptr;
  if (FAILED(VelInstantiateComponent(className, VelIOmySessionRecordManager::ClassId(), &out)))
    return nullptr;
  auto* manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  if (!path.empty() && FAILED(manager->SetPathToRecordData(path.c_str()))) {
    manager->Release();
    return nullptr;
  }
  return manager;
}

using Parameters = VelTestParameters;

// An item as the line the recording output stream writes for it.
inline std::string Line(const VelComSidlItem& item) { return VelTestOutput::LineOf(item); }

inline Lines LinesOf(const VelComSidlMessage& items) {
  Lines lines;
  for (const VelComSidlItem& item : items) lines.push_back(Line(item));
  return lines;
}

// A query behind a Norv session header of the given user and key.
inline VelComSidlMessage SessionQuery(const std::string& user, const std::string& key,
                                      const std::vector<std::string>& body) {
  VelComSidlMessage items = {VelComSidlItem::Int(1), VelComSidlItem::Int(2),
                             VelComSidlItem::String("user=" + user),
                             VelComSidlItem::String("key=" + key)};
  for (const std::string& b : body) items.push_back(VelComSidlItem::Binary(b));
  return items;
}

// What a client saw of one exchange.
struct Seen {
  HRESULT tube = E_FAIL;    // CreateTube
  HRESULT query = E_FAIL;   // the first failure writing the query, or EndStream's result
  HRESULT answer = E_FAIL;  // GetAnswerStream
  Lines items;              // the answer read in the query's shape ("fail" for a read that failed)
};

// One exchange through a tube of `factory`: the query written, the answer
// read in the shape of `shape`.
inline Seen Exchange(VelIOmyTubeFactory* factory, VelHashDico* parameters,
                     const VelComSidlMessage& query, const VelComSidlMessage& shape) {
  Seen seen;
  VelIComSidlStreamTube* raw = nullptr;
  seen.tube = factory->CreateTube(parameters, &raw);
  if (FAILED(seen.tube)) return seen;
  Ref<VelIComSidlStreamTube> tube(raw);
  VelIComSidlOutputStream* q = nullptr;
  seen.query = tube->GetQueryStream(&q);
  if (FAILED(seen.query)) return seen;
  Ref<VelIComSidlOutputStream> qs(q);
  seen.query = q->BeginStream();
  for (const VelComSidlItem& item : query) {
    if (FAILED(seen.query)) break;
    switch (item.kind) {
      case VelComSidlDoubleItem:
        seen.query = q->WriteDouble(item.doubleValue);
        break;
      case VelComSidlIntItem:
        seen.query = q->WriteInt(item.intValue);
        break;
      case VelComSidlStringItem:
        seen.query = q->WriteString(VelUnicodeString(item.bytes));
        break;
      case VelComSidlBinaryItem:
        seen.query = q->WriteBinary(item.bytes.data(), int(item.bytes.size()));
        break;
    }
  }
  if (SUCCEEDED(seen.query)) seen.query = q->EndStream();
  VelIComSidlInputStream* a = nullptr;
  seen.answer = tube->GetAnswerStream(&a);
  if (FAILED(seen.answer)) return seen;
  Ref<VelIComSidlInputStream> as(a);
  if (FAILED(a->BeginStream())) return seen;
  for (const VelComSidlItem& item : shape) {
    VelComSidlItem got;
    const HRESULT hr = VelTestReadItem(a, item, got);
    seen.items.push_back(FAILED(hr) ? "fail" : Line(got));
  }
  a->EndStream();
  return seen;
}

// Keeps what it hears.
class TestReporter : public VelIPLMMaintenanceTubeErrorReporter {
 public:
  struct Heard {
    std::string exchange;
    HRESULT code;
    std::string text;
  };
  void ReportTubeError(const VelUnicodeString& exchange, HRESULT code,
                       const VelUnicodeString& text) override {
    heard.push_back(Heard{exchange.GetUTF8(), code, text.GetUTF8()});
  }
  std::vector<Heard> heard;
};

using ScopedSetting = VelScopedSetting;

#endif
