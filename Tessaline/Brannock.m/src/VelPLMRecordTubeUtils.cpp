// Recorded tubes for recording tube factories.
#include "VelPLMRecordTubeUtils.h"

#include <string>

#include "VelComSidlCreateStreamTube.h"
#include "VelOmyReport.h"
#include "VelOmyTubeRecorder.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelPLMRecordTubeUtils);

namespace {
const char kProcessorClassKey[] = "SidlProcessorClass";

// Whether the stream name of `id` reads back as `id` (a name with another
// "_" in its processor class, or none, does not).
bool ReadsBack(const PLMMaintenanceMessageStreamId& id) {
  const VelUnicodeString name = id.ConvertToString();
  PLMMaintenanceMessageStreamId parsed;
  if (parsed.BuildFromString(name) != S_OK) return false;
  return parsed.GetMessageProcessorClass() == id.GetMessageProcessorClass() &&
         parsed.GetMessageType() == id.GetMessageType() && parsed.ConvertToString() == name;
}
}  // namespace

VelUnicodeString VelPLMRecordTubeUtils::ExtractProcessorClass(VelHashDico* parameters) {
  if (!parameters)
    VelFatalError("AssertionFailed:iConnectionParameters", nullptr, nullptr, nullptr, kReportFile,
                  __LINE__);
  const char* value = static_cast<const char*>(parameters->Locate(kProcessorClassKey));
  if (!value) {
    VelOmyReport();
    return VelUnicodeString();
  }
  return VelUnicodeString(value);
}

VelIComSidlStreamTube* VelPLMRecordTubeUtils::CreateRecordedTube(
    PLMMaintenanceMessageStorage& storage, VelHashDico* parameters,
    const VelUnicodeString& processorClass, int index, unsigned char crunch) {
  VelIComSidlStreamTube* live = nullptr;
  const HRESULT hr = VelComSidlCreateStreamTube(parameters, &live);
  if (FAILED(hr) || !live) {
    VelOmyReport();
    if (live) live->Release();
    return nullptr;
  }
  const PLMMaintenanceMessageStreamId answerId(processorClass, index, PLMMaintenanceInputMessage);
  const PLMMaintenanceMessageStreamId queryId(processorClass, index, PLMMaintenanceOutputMessage);
  // The names are the recording's format and are kept; a reader will not
  // find the exchange by its identifier, which the recording factory should hear.
  if (!ReadsBack(queryId)) {
    const std::string message =
        "processor class \"" + processorClass.GetUTF8() + "\" gives the stream name \"" +
        queryId.ConvertToString().GetUTF8() + "\", which does not read back";
    VelOmyReportMessage(message.c_str());
  }
  VelOmyStreamHandler* answer = storage.GetMessageStream(answerId);
  VelOmyStreamHandler* query = storage.GetMessageStream(queryId);
  VelOmyTubeRecorder* recorder = new VelOmyTubeRecorder(live, parameters, answer, query, crunch);
  if (answer) answer->Release();
  if (query) query->Release();
  live->Release();
  return recorder;
}
