// Answering one scrambled query record.
#include "VelPLMScrambledAnswerer.h"

#include "VelPLMMessageCollector.h"
#include "VelPLMScramblingQueryStream.h"
#include "VelReport.h"

static const char kReportFile[] = "platform\\scrambling\\src\\VelPLMScrambledAnswerer";

VelPLMScrambledAnswerer::VelPLMScrambledAnswerer(std::shared_ptr<const VelPLMKeyring> keyring,
                                                 Server server)
    : _keyring(std::move(keyring)), _server(std::move(server)) {}

// Writes the items of `message` into `stream`; the first failure.
static HRESULT WriteMessage(VelIComSidlOutputStream* stream, const VelComSidlMessage& message) {
  HRESULT hr = stream->BeginStream();
  for (size_t i = 0; i < message.size() && SUCCEEDED(hr); ++i) {
    const VelComSidlItem& item = message[i];
    switch (item.kind) {
      case VelComSidlDoubleItem: hr = stream->WriteDouble(item.doubleValue); break;
      case VelComSidlIntItem: hr = stream->WriteInt(item.intValue); break;
      case VelComSidlStringItem: hr = stream->WriteString(VelUnicodeString(item.bytes)); break;
      case VelComSidlBinaryItem:
        hr = stream->WriteBinary(item.bytes.data(), int(item.bytes.size()));
        break;
    }
  }
  return SUCCEEDED(hr) ? stream->EndStream() : hr;
}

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
  HRESULT hr = WriteMessage(opener, query);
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
