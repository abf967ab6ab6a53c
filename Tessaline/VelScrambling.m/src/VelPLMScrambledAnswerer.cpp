// Answering one scrambled query record.
#include "VelPLMScrambledAnswerer.h"

#include "VelComSidlWriteMessage.h"
#include "VelPLMMessageCollector.h"
#include "VelPLMMessageSeal.h"
#include "VelPLMScramblingQueryStream.h"
#include "VelPLMScramblingReport.h"

// Runs a query through an opening query stream into a collector, hands the clear items to the
// server, and seals the answer as the query's session requires. The session is made anew for each
// call and shared with the query stream, which is how the key choice made while reading the query
// reaches the sealing of the answer. An unscrambled exchange returns the answer as made, version 2
// goes through _SealBound, and otherwise the binaries are sealed one by one under a running index.
static const char kReportFile[] = VEL_SCRAMBLING_SOURCE(VelPLMScrambledAnswerer);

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
  auto clear = VelVar<VelPLMMessageCollector>::Adopt(new VelPLMMessageCollector());
  HRESULT hr = S_OK;
  {
    auto opener = VelIComSidlOutputStream_var::Adopt(
        new VelPLMScramblingQueryStream(session, VelPLMOpening, clear.GetPointer()));
    hr = VelComSidlWriteMessage(opener.GetPointer(), query);
  }
  // Copied because the collector is let go on the next line.
  VelComSidlMessage clearQuery = clear->Items();
  clear = nullptr;
  if (FAILED(hr)) {
    // Refused before any key was chosen: the items do not follow a session
    // header, so nothing in them is scrambled, and the query is answered as
    // it came.
    if (session->GetState() != VelPLMScramblingSession::NoQuery) return hr;
    // The collector may hold only the items that came before the refusal, so the whole query is
    // taken instead.
    clearQuery = query;
  }

  answer = _server ? _server(clearQuery) : VelComSidlEchoAnswer(clearQuery);
  if (session->GetState() != VelPLMScramblingSession::Scrambled) return S_OK;
  if (session->Version() == VelPLMMessageSeal::kVersion) return _SealBound(*session, answer);
  // The answer has no header: every binary with bytes is sealed.
  uint32_t index = 0;
  for (VelComSidlItem& item : answer) {
    if (item.kind != VelComSidlBinaryItem || item.bytes.empty()) continue;
    std::string sealed;
    hr = session->Seal(VelPLMScrambledAnswer, index, item.bytes.data(), item.bytes.size(), sealed);
    if (FAILED(hr)) {
      __OmyAssertionFailed(kReportFile, __LINE__, "a binary of the answer cannot be scrambled");
      // Earlier binaries may already be sealed, and a half-sealed answer must not go out.
      answer.clear();
      return hr;
    }
    item.bytes.swap(sealed);
    // Only sealed binaries count: for an int, a binary, an empty binary and another binary, the
    // indexes used are 0 and 1.
    ++index;
  }
  return S_OK;
}

HRESULT VelPLMScrambledAnswerer::_SealBound(const VelPLMScramblingSession& session,
                                            VelComSidlMessage& answer) {
  // Checked before the key is set, since the query's id is part of what binds the answer to it.
  if (!session.QueryId()) {
    __OmyAssertionFailed(kReportFile, __LINE__, "the query has no end seal to bind its answer to");
    answer.clear();
    return E_FAIL;
  }
  VelPLMMessageSeal seal;
  seal.Key(VelPLMScrambledAnswer, session.KeyBytes(), session.KeyNumber(), session.QueryId(), true);
  HRESULT hr = S_OK;
  // Items are taken in message order, because the end seal depends on that order. Numbers and
  // strings stay in clear but still enter the transcript.
  for (VelComSidlItem& item : answer) {
    switch (item.kind) {
      case VelComSidlDoubleItem:
        seal.AbsorbDouble(item.doubleValue);
        break;
      case VelComSidlIntItem:
        seal.AbsorbInt(item.intValue);
        break;
      case VelComSidlStringItem:
        seal.Absorb(VelPLMMessageSeal::kString, item.bytes.data(), item.bytes.size());
        break;
      case VelComSidlBinaryItem: {
        // An empty binary stays empty and unsealed; it enters the transcript under a kind of its
        // own.
        if (item.bytes.empty()) {
          seal.Absorb(VelPLMMessageSeal::kEmptyBinary, nullptr, 0);
          break;
        }
        std::string sealed;
        hr = seal.Seal(item.bytes.data(), item.bytes.size(), sealed);
        if (SUCCEEDED(hr)) item.bytes.swap(sealed);
        break;
      }
    }
    // The breaks above leave only the switch, so a failed seal has to end the loop here.
    if (FAILED(hr)) break;
  }
  std::string end;
  // Made last, so that it covers each item before it. It is appended as one more binary: an answer
  // of three items leaves with four, and an empty one with just the end seal.
  if (SUCCEEDED(hr)) hr = seal.SealEnd(end);
  if (FAILED(hr)) {
    __OmyAssertionFailed(kReportFile, __LINE__, "a binary of the answer cannot be scrambled");
    answer.clear();
    return hr;
  }
  answer.push_back(VelComSidlItem::Binary(std::move(end)));
  return S_OK;
}
