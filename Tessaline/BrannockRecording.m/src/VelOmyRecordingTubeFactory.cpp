// Recording every exchange of a session into its record data.
#include "VelOmyRecordingTubeFactory.h"

#include <memory>

#include "VelComSidlCreateStreamTube.h"
#include "VelIOmySessionRecordManager.h"
#include "VelOmyExchangeLog.h"
#include "VelOmyMeteredTube.h"
#include "VelOmySessionRecordingManager.h"
#include "VelOmyTimedTube.h"
#include "VelSystem.h"

// Gives each exchange a tube built in layers: the live connection, a timer around it, a recorder
// around that and a metered tube outermost. The class extends the session's recording manager and
// gets the message and timing storages from it when the first exchange needs them, then keeps them
// for later ones. A session without open record data still works, since its exchanges go straight
// to the server and a report says so. The running index and the processor class name the streams
// of an exchange, so the index must advance once per exchange.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyRecordingTubeFactory);

VelImplementClass(VelOmyRecordingTubeFactory, 2, VelIOmyTubeFactory::MetaObject(),
                  "VelOmySessionRecordingManager", VEL_RECORDING_FRAMEWORK,
                  sizeof(VelOmyRecordingTubeFactory))
    VelAddBOAExtensionRow(VelIOmyTubeFactory, VelOmyRecordingTubeFactory);

namespace {
// The stem of an exchange's stream names ("0003_P", "LogoutProcessor").
VelUnicodeString ExchangeName(const VelUnicodeString& processorClass, int index) {
  // The stem is cut from the real stream name, so a report names an exchange as the storage does:
  // a query stream "0003_P_Output" loses the seven characters of "_Output" and gives "0003_P".
  std::string name =
      PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceOutputMessage)
          .ConvertToString()
          .GetUTF8();
  const std::string suffix = "_Output";
  if (name.size() >= suffix.size()) name.resize(name.size() - suffix.size());
  return VelUnicodeString(name);
}
}  // namespace

VelOmyRecordingTubeFactory::VelOmyRecordingTubeFactory() {
  if (const char* list = VelGetEnv("BRANNOCK_CRUNCH_PROCESSORS")) {
    std::string all(list);
    size_t start = 0;
    // Empty entries are skipped and the last one needs no comma: "A,,B" inserts "A" from 0 to 1,
    // nothing at 2, then "B" from 3 to 4, and start becomes 5, past the size of 4, which ends the
    // loop.
    while (start <= all.size()) {
      size_t end = all.find(',', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) _CrunchClasses.insert(all.substr(start, end - start));
      start = end + 1;
    }
  }
}

VelOmyRecordingTubeFactory::~VelOmyRecordingTubeFactory() = default;

bool VelOmyRecordingTubeFactory::_OpenMessages() {
  if (_Storage.HasMessageStorage()) return true;
  // The extension reaches its manager through the interfaces they share.
  void* out = nullptr;
  if (FAILED(QueryInterface(VelIOmySessionRecordManager::ClassId(), &out)) || !out) return false;
  auto* manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  VelOmyStorageHandler* messages = manager->OpenMessageStorage();
  // The timing goes beside the messages; a manager of another class keeps none.
  auto* recording = dynamic_cast<VelOmySessionRecordingManager*>(manager);
  // The timing is optional: with none, exchanges are still recorded and the timed tube just stores
  // no timing.
  VelOmyStorageHandler* timing =
      messages && recording ? recording->OpenTimingStorage(VEL_STG_READWRITE) : nullptr;
  manager->Release();
  if (!messages) {
    // Nothing is kept on this path, so the next exchange tries to open the storages again.
    if (timing) timing->Release();
    return false;
  }
  _Storage.SetMessageStorage(messages);
  messages->Release();
  _Timing = timing;
  if (timing) timing->Release();
  return true;
}

void VelOmyRecordingTubeFactory::_Report(const VelUnicodeString& exchange, HRESULT code,
                                         const std::string& text) {
  // Without a reporter the message goes to the assertion output, with the exchange name put in
  // front because that call has no separate argument for it.
  if (_Reporter) {
    _Reporter->ReportTubeError(exchange, code, VelUnicodeString(text));
    return;
  }
  const std::string message = exchange.GetUTF8() + ": " + text;
  __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
}

HRESULT VelOmyRecordingTubeFactory::_CreateLiveTube(VelHashDico* parameters,
                                                    VelIComSidlStreamTube** tube) {
  if (!tube) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (!parameters) {
    __OmyAssertionFailed(kReportFile, __LINE__, "no connection parameters");
    return E_INVALIDARG;
  }
  const VelUnicodeString processorClass = ExtractProcessorClass(parameters);
  // The number is taken before the storage is opened, so an unrecorded exchange uses one up too
  // and later exchanges keep their place in the session.
  const int index = _NextIndex++;
  if (!_OpenMessages()) {
    _Report(ExchangeName(processorClass, index), S_FALSE,
            "the session has no record data open: the exchange goes to the server unrecorded");
    return VelComSidlCreateStreamTube(parameters, tube);
  }
  // Forced recording overrides the environment's list: while it is on, crunch is 0 even for a
  // listed class.
  const unsigned char crunch = !_Forced && _CrunchClasses.count(processorClass.GetUTF8()) ? 1 : 0;
  VelIComSidlStreamTube* recorded = VelOmyTimedTube::CreateRecorded(
      _Storage, _Timing.GetPointer(), parameters, processorClass, index, crunch);
  if (!recorded) return E_FAIL;
  auto log = std::make_shared<VelOmyExchangeLog>(this, processorClass, index);
  *tube = new VelOmyMeteredTube(recorded, std::move(log));
  recorded->Release();  // the metered tube holds its own reference
  return S_OK;
}

HRESULT VelOmyRecordingTubeFactory::ResetIDs() {
  // Numbering restarts at 1, so later exchanges can get the same stream names as earlier ones of
  // the same class.
  _NextIndex = 1;
  return S_OK;
}

HRESULT VelOmyRecordingTubeFactory::SetErrorReporter(
    VelIPLMMaintenanceTubeErrorReporter* reporter) {
  _Reporter = reporter;
  return S_OK;
}

HRESULT VelOmyRecordingTubeFactory::StartForceRecording(const VelUnicodeString& reason) {
  // A repeated start changes nothing, logs nothing and answers S_FALSE; the stop below treats a
  // repeated stop the same way.
  if (_Forced) return S_FALSE;
  _Forced = true;
  VelListValVelUnicodeString items;
  items.Append("Reason");
  items.Append(reason);
  AddLogInfos("Perfo", "StartForceRecording", items);
  return S_OK;
}

HRESULT VelOmyRecordingTubeFactory::StopForceRecording() {
  if (!_Forced) return S_FALSE;
  _Forced = false;
  VelListValVelUnicodeString items;
  items.Append("Forced");
  items.Append("no");
  AddLogInfos("Perfo", "StopForceRecording", items);
  return S_OK;
}
