// The echo answer: every item of the query, in order, unchanged, which is the
// query's own body under the answer kind.
#include "VelComSidlServerAnswer.h"

#include "VelComSidlRecord.h"

// Builds the answer frame for one query body, in one of two ways. The echo writes the length, puts
// the answer kind in place of the query's first byte and copies the rest, end tag included,
// without decoding it. The other way decodes the items, hands them to the given function and
// encodes what it returns.
HRESULT VelComSidlServerAnswer(const char* query, size_t size, std::string* answerFrame) {
  if (!query || size < 2 || size > 0xffffffffu || !answerFrame) return E_FAIL;
  const uint32_t length = uint32_t(size);
  answerFrame->clear();
  answerFrame->reserve(4 + size);
  for (int i = 0; i < 4; ++i) answerFrame->push_back(char((length >> (8 * i)) & 0xff));
  answerFrame->push_back(char(kVelComSidlAnswerRecord));
  answerFrame->append(query + 1, size - 1);
  return S_OK;
}

HRESULT VelComSidlServerAnswerWith(const decltype(VelComSidlTcpServer::Options::answer)& answer,
                                   const char* query, size_t size, std::string* answerFrame) {
  if (!answer || !query || !answerFrame) return E_FAIL;
  uint8_t kind = 0;
  VelComSidlMessage items, answerItems;
  if (VelComSidlDecodeBody(query, size, &kind, &items) != S_OK) return E_FAIL;
  const HRESULT hr = answer(items, answerItems);
  // The function's own failure code is passed on, with the frame still untouched.
  if (FAILED(hr)) return hr;
  // Needed because encoding appends.
  answerFrame->clear();
  VelComSidlEncodeFrame(kVelComSidlAnswerRecord, answerItems, *answerFrame);
  return S_OK;
}
