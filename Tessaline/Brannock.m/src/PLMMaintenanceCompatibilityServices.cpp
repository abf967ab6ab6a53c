// The scrambling components put in front of tubes and recorded messages.
#include "PLMMaintenanceCompatibilityServices.h"

#include "TessalineStreamFactory.h"
#include "VelDictionary.h"
#include "VelIPLMStreamTubeEnveloppe.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyOutputStreamReplay.h"
#include "VelOmyReport.h"
#include "VelOmyTubeFromStreams.h"

// Puts a scrambling or unscrambling component in front of a tube, or in front of plain streams
// that are first dressed as one. CreateWrappedTube does the shared work: it instantiates the
// component by class name and gives it the inner tube. The functions for output and input build a
// VelOmyTubeFromStreams, wrap it and hand out one stream of the wrapper.
// ExtractUnscrambledPLMMaintenanceStream goes one step further and replays a stored message into
// such an output.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(PLMMaintenanceCompatibilityServices);

static const char kScramblingTube[] = "VelPLMScramblingTube";
static const char kUnscramblingTube[] = "VelPLMUnscramblingTube";

VelIComSidlStreamTube_var PLMMaintenanceCompatibilityServices::CreateWrappedTube(
    const VelIComSidlStreamTube_var& tube, const VelUnicodeString& className) {
  // Stays null when the class cannot be instantiated; the casts below keep it null, so the
  // envelope test catches that case as well.
  void* made = nullptr;
  // Whether the runtime found the class shows in what it gave.
  VelInstantiateComponent(className.ConvertToChar(), VelIComSidlStreamTube::ClassId(), &made);
  VelIComSidlStreamTube_var component;
  component.Attach(static_cast<VelIComSidlStreamTube*>(static_cast<VelBaseUnknown*>(made)));
  // Asks the component for its envelope interface. An empty result means either that nothing was
  // made or that the class is no envelope, and one message serves both.
  VelIPLMStreamTubeEnveloppe_var envelope(component.GetPointer());
  component = nullptr;
  if (!envelope) {
    VelOmyReportMessage(("No tube envelope of class " + className.GetUTF8()).c_str());
    return VelIComSidlStreamTube_var();
  }
  if (FAILED(envelope->SetWrappedTube(tube))) {
    VelOmyReportMessage((className.GetUTF8() + " refuses the tube").c_str());
    return VelIComSidlStreamTube_var();
  }
  return VelIComSidlStreamTube_var(envelope.GetPointer());
}

VelIComSidlStreamTube_var PLMMaintenanceCompatibilityServices::CreateScramblingTube(
    const VelIComSidlStreamTube_var& tube) {
  return CreateWrappedTube(tube, kScramblingTube);
}

VelIComSidlStreamTube_var PLMMaintenanceCompatibilityServices::CreateUnscramblingTube(
    const VelIComSidlStreamTube_var& tube) {
  return CreateWrappedTube(tube, kUnscramblingTube);
}

VelIComSidlOutputStream_var PLMMaintenanceCompatibilityServices::CreateUnscrambledOutput(
    const VelIComSidlOutputStream_var& output) {
  // The answer side is left empty, since only the query stream of the wrapper is asked for here.
  VelIComSidlStreamTube_var streams = VelIComSidlStreamTube_var::Adopt(
      new VelOmyTubeFromStreams(VelBaseUnknown_var(output.GetPointer()), VelBaseUnknown_var()));
  if (!streams) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  VelIComSidlStreamTube_var wrapper = CreateWrappedTube(streams, kUnscramblingTube);
  streams = nullptr;
  if (!wrapper) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  VelIComSidlOutputStream* query = nullptr;
  if (FAILED(wrapper->GetQueryStream(&query))) {
    // A failing call may still have set the pointer; no _var owns it yet, so it is released by
    // hand. A success that gives null ends in an empty result, which callers have to test for.
    if (query) query->Release();
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  VelIComSidlOutputStream_var result;
  result.Attach(query);
  return result;
}

// Replays a recorded query through a scrambling tube so that the recorded answer can be read back
// through the same tube. Nothing is stored in answer before the last call, so after an earlier
// failure the caller's pointer keeps its old value.
HRESULT PLMMaintenanceCompatibilityServices::CreateUnscrambledInput(
    VelIComSidlInputStream** answer, VelOmyStreamHandler* queryRecord,
    VelOmyStreamHandler* answerRecord) {
  if (!queryRecord) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (!answerRecord) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (!answer) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlInputStream_var recordedAnswer =
      TessalineStreamFactory::CreateInputStreamFromVelStream(answerRecord);
  if (!recordedAnswer) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // The replayed query has to be written somewhere: this stream takes the output side of the inner
  // tube, while the recorded answer takes the input side.
  VelIComSidlOutputStream_var sink = VelIComSidlOutputStream_var::Adopt(new VelOmyOutputStreamReplay());
  if (!sink) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlStreamTube_var streams = VelIComSidlStreamTube_var::Adopt(new VelOmyTubeFromStreams(
      VelBaseUnknown_var(sink.GetPointer()), VelBaseUnknown_var(recordedAnswer.GetPointer())));
  sink = nullptr;
  if (!streams) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlStreamTube_var wrapper = CreateWrappedTube(streams, kScramblingTube);
  streams = nullptr;
  if (!wrapper) {
    VelOmyReport();
    return E_UNEXPECTED;
  }

  // The scrambling tube sees the exchange as a live one: the query first,
  // which tells it the key of the answer.
  VelIComSidlOutputStream* query = nullptr;
  HRESULT hr = wrapper->GetQueryStream(&query);
  VelIComSidlOutputStream_var queryStream;
  // Attached before hr is tested, so that a stream returned along with a failure is still released
  // on the way out.
  queryStream.Attach(query);
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  if (!queryStream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  {
    VelOmyEndianSafeStreamWithTypes record(queryRecord);
    hr = record.Extract(queryStream.GetPointer());
  }
  queryStream = nullptr;
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  return wrapper->GetAnswerStream(answer);
}

HRESULT PLMMaintenanceCompatibilityServices::ExtractUnscrambledPLMMaintenanceStream(
    VelIComSidlOutputStream* output, PLMMaintenanceMessageStorage& storage,
    const PLMMaintenanceMessageStreamId& id) {
  // Wrapped before the storage is consulted, so an output that cannot be wrapped gives
  // E_UNEXPECTED even when the message is missing too.
  VelIComSidlOutputStream_var unscrambled = CreateUnscrambledOutput(VelIComSidlOutputStream_var(output));
  if (!unscrambled) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // Asked first because GetMessageStream opens for reading and writing, and opening an absent name
  // could create an empty stream in the storage.
  if (!storage.HasMessageStream(id)) {
    VelOmyReportMessage(("Can't find stream " + id.ConvertToString().GetUTF8()).c_str());
    return E_FAIL;
  }
  VelOmyStreamHandler* stream = storage.GetMessageStream(id);
  if (!stream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  HRESULT hr;
  {
    // The block destroys record before the reference to its stream is given back below. That
    // release happens whether or not the extraction succeeded.
    VelOmyEndianSafeStreamWithTypes record(stream);
    hr = record.Extract(unscrambled.GetPointer());
  }
  stream->Release();
  return hr;
}
