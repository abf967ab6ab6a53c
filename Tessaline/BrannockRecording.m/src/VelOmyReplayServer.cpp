// A server's answers from a recording.
#include "VelOmyReplayServer.h"

// Answers whole queries from a recording, without tubes or streams. One of the two Open calls must
// come first, with a file path or with a message storage that is already open, and a second Open
// is refused. Answer matches a query against the recorded exchanges of the session, copies the
// recorded items out and counts the query as answered or refused.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyReplayServer);

VelOmyReplayServer::VelOmyReplayServer() = default;

VelOmyReplayServer::~VelOmyReplayServer() {
  _Session.reset();  // its handlers before the file's root
  if (_Root) _Root->Release();
}

HRESULT VelOmyReplayServer::Open(const std::string& path) {
  if (_Session || _Root) {
    __OmyAssertionFailed(kReportFile, __LINE__, "a recording is open already");
    return E_UNEXPECTED;
  }
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_READ, 1);
  VelOmyStorageHandler* messages =
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr;
  if (!messages) {
    // This message is for a file that opened but has no messages in it; a file that did not open
    // gets E_FAIL without it.
    if (root->GetStorage()) {
      const std::string message = path + " holds no recording (no \"Messages\" storage)";
      __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
    }
    root->Release();
    return E_FAIL;
  }
  _Root = root;
  _Session = std::make_unique<VelOmyRecordedSession>(messages, VelOmyRecordedSession::ReplayOnly);
  _Session->SetReporter(_Reporter.GetPointer());
  messages->Release();  // the session holds its own reference
  return S_OK;
}

HRESULT VelOmyReplayServer::Open(VelOmyStorageHandler* messages) {
  if (_Session || _Root) {
    __OmyAssertionFailed(kReportFile, __LINE__, "a recording is open already");
    return E_UNEXPECTED;
  }
  if (!messages) return E_FAIL;
  // The caller's storage has no file root here, so _Root stays null and the destructor has none to
  // release.
  _Session = std::make_unique<VelOmyRecordedSession>(messages, VelOmyRecordedSession::ReplayOnly);
  _Session->SetReporter(_Reporter.GetPointer());
  return S_OK;
}

void VelOmyReplayServer::SetReporter(VelIPLMMaintenanceTubeErrorReporter* reporter) {
  _Reporter = reporter;
  // The reporter is also kept in _Reporter, so it can be set before or after Open.
  if (_Session) _Session->SetReporter(reporter);
}

HRESULT VelOmyReplayServer::Answer(const VelComSidlMessage& query, VelComSidlMessage& answer) {
  // Cleared first, so a refused query leaves an empty answer and not the items of an earlier one.
  answer.clear();
  if (!_Session) {
    __OmyAssertionFailed(kReportFile, __LINE__, "no recording is open");
    ++_Refused;
    return E_FAIL;
  }
  std::string why, asked;
  const long match = _Session->MatchAny(query, &why, &asked);
  if (match < 0) {
    _Session->Report(asked, E_FAIL, why);
    ++_Refused;
    return E_FAIL;
  }
  const VelComSidlMessage* recorded = _Session->RecordedAnswerItems(match);
  if (!recorded) {
    _Session->Report(_Session->ExchangeName(match), E_FAIL,
                     _Session->ExchangeName(match) + ": the recorded answer cannot be read");
    ++_Refused;
    return E_FAIL;
  }
  answer = *recorded;
  ++_Answered;
  return S_OK;
}

void VelOmyReplayServer::Rewind() {
  if (_Session) _Session->Rewind();
}

VelOmyReplayServer::AnswerFunction VelOmyReplayServer::GetAnswerFunction() {
  // The function holds a plain pointer to this server and must not be called after the server is
  // gone.
  return [this](const VelComSidlMessage& query, VelComSidlMessage& answer) {
    return Answer(query, answer);
  };
}
