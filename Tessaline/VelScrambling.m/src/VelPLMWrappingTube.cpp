// The tube in front of a tube.
#include "VelPLMWrappingTube.h"

#include "VelPLMScramblingAnswerStream.h"
#include "VelPLMScramblingQueryStream.h"

// Stands in front of another tube and wraps its query and answer streams in ones that seal or open
// binaries. SetWrappedTube must come first, or the other calls fail. Both streams share one
// session, which carries the key choice and the query's id from the query to its answer.
VelPLMWrappingTube::VelPLMWrappingTube(VelPLMScramblingWork queryWork)
    : _queryWork(queryWork), _session(std::make_shared<VelPLMScramblingSession>()) {}

VelPLMWrappingTube::~VelPLMWrappingTube() = default;

HRESULT VelPLMWrappingTube::SetWrappedTube(const VelIComSidlStreamTube_var& tube) {
  // A tube wrapping itself would call itself without end.
  if (!tube || tube.GetPointer() == this) return E_INVALIDARG;
  _wrapped = tube;
  return S_OK;
}

HRESULT VelPLMWrappingTube::SetConnectionParameters(VelHashDico* parameters) {
  if (!_wrapped) return E_FAIL;
  return _wrapped->SetConnectionParameters(parameters);
}

HRESULT VelPLMWrappingTube::GetQueryStream(VelIComSidlOutputStream** query) {
  if (!query) return E_INVALIDARG;
  if (!_wrapped) return E_FAIL;
  VelIComSidlOutputStream* inner = nullptr;
  const HRESULT hr = _wrapped->GetQueryStream(&inner);
  // A success code without a stream is turned into E_FAIL.
  if (!inner) return FAILED(hr) ? hr : E_FAIL;
  *query = new VelPLMScramblingQueryStream(_session, _queryWork, inner);
  inner->Release();
  return hr;
}

HRESULT VelPLMWrappingTube::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!answer) return E_INVALIDARG;
  if (!_wrapped) return E_FAIL;
  VelIComSidlInputStream* inner = nullptr;
  const HRESULT hr = _wrapped->GetAnswerStream(&inner);
  if (!inner) return FAILED(hr) ? hr : E_FAIL;
  // Answers travel the other way: a tube that seals queries opens answers.
  const VelPLMScramblingWork answerWork = _queryWork == VelPLMSealing ? VelPLMOpening : VelPLMSealing;
  *answer = new VelPLMScramblingAnswerStream(_session, answerWork, inner);
  inner->Release();
  return hr;
}
