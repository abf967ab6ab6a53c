// Replayed exchanges from the manager's recording.
#include "VelOmyReplayingTubeFactory.h"

#include <cstring>
#include <string>

#include "VelIOmySessionRecordManager.h"
#include "VelOmyReplayTube.h"
#include "VelSystem.h"

static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyReplayingTubeFactory);

VelImplementClass(VelOmyReplayingTubeFactory, 2, VelIOmyTubeFactory::MetaObject(),
                  "VelOmySessionReplayingManager", VEL_RECORDING_FRAMEWORK,
                  sizeof(VelOmyReplayingTubeFactory))
    VelAddBOAExtensionRow(VelIOmyTubeFactory, VelOmyReplayingTubeFactory);

VelOmyReplayingTubeFactory::VelOmyReplayingTubeFactory()
    : _Mode(VelOmyRecordedSession::ReplayOnly) {
  const char* mode = VelGetEnv("BRANNOCK_REPLAY_MODE");
  if (!mode || !*mode || std::strcmp(mode, "replay") == 0) return;
  if (std::strcmp(mode, "forward") == 0) {
    _Mode = VelOmyRecordedSession::Forward;
  } else if (std::strcmp(mode, "compare") == 0) {
    _Mode = VelOmyRecordedSession::Compare;
  } else {
    // A mistyped mode never reaches the server: the session only replays.
    const std::string message = std::string("BRANNOCK_REPLAY_MODE \"") + mode +
                                "\" is not replay, forward or compare: the session only replays";
    __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
  }
}

VelOmyReplayingTubeFactory::~VelOmyReplayingTubeFactory() = default;

std::shared_ptr<VelOmyRecordedSession> VelOmyReplayingTubeFactory::_OpenSession() {
  if (_Session) return _Session;
  // The extension reaches its manager through the interfaces they share.
  void* out = nullptr;
  if (FAILED(QueryInterface(VelIOmySessionRecordManager::ClassId(), &out)) || !out) return nullptr;
  auto* manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  VelOmyStorageHandler* messages = manager->OpenMessageStorage();
  manager->Release();
  if (!messages) return nullptr;
  _Session = std::make_shared<VelOmyRecordedSession>(messages, _Mode);
  messages->Release();
  _Session->SetReporter(_Reporter.GetPointer());
  return _Session;
}

HRESULT VelOmyReplayingTubeFactory::_CreateLiveTube(VelHashDico* parameters,
                                                    VelIComSidlStreamTube** tube) {
  if (!tube) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  std::shared_ptr<VelOmyRecordedSession> session = _OpenSession();
  if (!session) {
    __OmyAssertionFailed(kReportFile, __LINE__,
                         "no recording to replay: set the record data path first");
    return E_FAIL;
  }
  auto exchange = std::make_shared<VelOmyReplayExchange>(session, parameters);
  const HRESULT hr = exchange->Prepare();
  if (FAILED(hr)) {
    session->Report("", hr, "compare mode: the server cannot be reached");
    return hr;
  }
  *tube = new VelOmyReplayTube(std::move(exchange));
  return S_OK;
}

HRESULT VelOmyReplayingTubeFactory::ResetIDs() {
  if (_Session) _Session->Rewind();
  return S_OK;
}

HRESULT VelOmyReplayingTubeFactory::SetErrorReporter(
    VelIPLMMaintenanceTubeErrorReporter* reporter) {
  _Reporter = reporter;
  if (_Session) _Session->SetReporter(reporter);
  return S_OK;
}
