// Answering one scrambled query record.
#include "VelPLMScrambledAnswerer.h"

#include "VelComSidlWriteMessage.h"
#include "VelPLMMessageCollector.h"
#include "VelPLMScramblingQueryStream.h"
#include "VelReport.h"

static const char kReportFile[] = "platform\\scrambling\\src\\VelPLMScrambledAnswerer";

VelPLMScrambledAnswerer::VelPLMScrambledAnswerer(std::shared_ptr<const VelPLMKeyring> keyring,
                                                 Server server)
    : _keyring(std::move(keyring)), _server(std::move(server)) {}

HRESULT VelPLMScrambledAnswerer::Answer(const VelComSidlMessage& query,
                                        VelComSidlMessage& answer) const {
  answer.clear();
  if (!_keyring) {
    __OmyAssertionFailed(kReportFile, __LINE__, "no scrambling keyring");
    return E_UNEXPECTED;
  }
  auto session = std::make_shared<VelPLMScramblingSession>(_keyring);
  VelPLMMessageCollector* clear = new VelPLMMessageCollector();
  VelPLMScramblingQueryStream* opener = new VelPLMScramblingQueryStream(session, VelPLMOpening, clear);
  HRESULT hr = VelComSidlWriteMessage(opener, query);
  opener->Release();
  VelComSidlMessage clearQuery = clear->Items();
  clear->Release();
  if (FAILED(hr)) {
    // Refused before any key was chosen: the items do not follow a session
    // header, so nothing in them is scrambled, and the query is answered as
    // it came.
    if (session->GetState() != VelPLMScramblingSession::NoQuery) return hr;
    clearQuery = query;
  }

  answer = _server ? _server(clearQuery) : VelComSidlEchoAnswer(clearQuery);
  if (session->GetState() != VelPLMScramblingSession::Scrambled) return S_OK;
  // The answer has no header: every binary with bytes is sealed.
  uint32_t index = 0;
  for (VelComSidlItem& item : answer) {
    if (item.kind != VelComSidlBinaryItem || item.bytes.empty()) continue;
    std::string sealed;
    hr = session->Seal(VelPLMScrambledAnswer, index, item.bytes.data(), item.bytes.size(), sealed);
    if (FAILED(hr)) {
      __OmyAssertionFailed(kReportFile, __LINE__, "a binary of the answer cannot be scrambled");
      answer.clear();
      return hr;
    }
    item.bytes.swap(sealed);
    ++index;
  }
  return S_OK;
}
