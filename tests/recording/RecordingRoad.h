// Helpers of the recording tests: connection parameters held as texts,
// writing a query of typed items (optionally behind a Norv session header),
// reading an answer of a known shape, replaying a typed record as lines, and
// recording one exchange the way a recording tube factory does.
#ifndef RecordingRoad_h
#define RecordingRoad_h

#include <map>
#include <string>
#include <vector>

#include "PLMMaintenanceMessageStorage.h"
#include "RecordingTestStreams.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlRecord.h"
#include "VelTestReadItem.h"
#include "VelComSidlWriteMessage.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyTubeRecorder.h"
#include "VelTestParameters.h"

using Lines = std::vector<std::string>;

using Parameters = VelTestParameters;

// An item as the line the recording output stream writes for it.
inline std::string Line(const VelComSidlItem& item) { return VelTestOutput::LineOf(item); }

inline Lines LinesOf(const VelComSidlMessage& items) {
  Lines lines;
  for (const VelComSidlItem& item : items) lines.push_back(Line(item));
  return lines;
}

// A Norv session header (kind 1, two strings) followed by body binaries.
inline VelComSidlMessage SessionQuery(const std::vector<std::string>& body) {
  VelComSidlMessage items = {VelComSidlItem::Int(1), VelComSidlItem::Int(2),
                             VelComSidlItem::String("user=alice"), VelComSidlItem::String("key=K7")};
  for (const std::string& b : body) items.push_back(VelComSidlItem::Binary(b));
  return items;
}

// Writes `items` as one query; the first failure, or EndStream's result.
inline HRESULT WriteItems(VelIComSidlOutputStream* stream, const VelComSidlMessage& items) {
  return VelComSidlWriteMessage(stream, items);
}

// Reads an answer shaped like `shape` (each binary in one read); the lines
// of what was read, "fail" for a read that failed.
inline Lines ReadItems(VelIComSidlInputStream* stream, const VelComSidlMessage& shape,
                       HRESULT* end = nullptr) {
  Lines lines;
  if (FAILED(stream->BeginStream())) return {"fail"};
  for (const VelComSidlItem& item : shape) {
    VelComSidlItem got;
    const HRESULT hr = VelTestReadItem(stream, item, got);
    lines.push_back(FAILED(hr) ? "fail" : Line(got));
  }
  HRESULT e = stream->EndStream();
  if (end) *end = e;
  return lines;
}

// The typed record in `stream`, replayed as lines ("begin" ... "end").
inline Lines Replay(VelOmyStreamHandler* stream) {
  VelTestOutput* out = new VelTestOutput();
  {
    VelOmyEndianSafeStreamWithTypes record(stream);
    record.Extract(out);
  }
  Lines lines = out->calls;
  out->Release();
  return lines;
}

// What a client of a recorded tube saw in one exchange.
struct ExchangeResult {
  HRESULT query = E_FAIL;
  Lines answer;
};

// Records one exchange as a recording tube factory does: a live tube from
// `parameters`, the two message streams of (processorClass, index), a
// recorder in front; then writes `query`, reads the answer (the echo of
// the query) and releases everything.
inline ExchangeResult RecordExchange(PLMMaintenanceMessageStorage& storage, Parameters& parameters,
                                     const char* processorClass, int index, bool crunch,
                                     const VelComSidlMessage& query) {
  ExchangeResult result;
  VelIComSidlStreamTube* live = nullptr;
  if (FAILED(VelComSidlCreateStreamTube(parameters.Get(), &live))) return result;
  VelOmyStreamHandler* answerRecord =
      storage.GetMessageStream(PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceInputMessage));
  VelOmyStreamHandler* queryRecord =
      storage.GetMessageStream(PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceOutputMessage));
  VelOmyTubeRecorder* recorder =
      new VelOmyTubeRecorder(live, parameters.Get(), answerRecord, queryRecord, crunch ? 1 : 0);
  if (answerRecord) answerRecord->Release();
  if (queryRecord) queryRecord->Release();
  live->Release();

  VelIComSidlOutputStream* q = nullptr;
  if (SUCCEEDED(recorder->GetQueryStream(&q))) {
    result.query = WriteItems(q, query);
    q->Release();
  }
  VelIComSidlInputStream* a = nullptr;
  if (SUCCEEDED(recorder->GetAnswerStream(&a))) {
    result.answer = ReadItems(a, query);
    a->Release();
  }
  recorder->Release();
  return result;
}

inline Lines Framed(Lines lines) {
  lines.insert(lines.begin(), "begin");
  lines.push_back("end");
  return lines;
}

#endif
