// The answer stream of a scrambling or unscrambling tube: it reads the
// wrapped tube's answer stream and opens (or seals) each of its binaries,
// under the choice that the query of the same exchange made. A binary is
// taken from the wrapped stream whole, converted, and then delivered in as
// many reads as the reader likes. Other items pass unchanged.
#ifndef VelPLMScramblingAnswerStream_h
#define VelPLMScramblingAnswerStream_h

#include <memory>
#include <string>

#include "VelComponent.h"
#include "VelIComSidlInputStream.h"
#include "VelPLMScramblingSession.h"

class VEL_SCRAMBLING_API VelPLMScramblingAnswerStream : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  VelPLMScramblingAnswerStream(std::shared_ptr<VelPLMScramblingSession> session,
                               VelPLMScramblingWork work, VelIComSidlInputStream* source);
  ~VelPLMScramblingAnswerStream() override;

  HRESULT BeginStream() override;
  // The wrapped stream's count, plus what is left of a binary in hand.
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  HRESULT ReadString(VelUnicodeString& value) override;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  // Reads the next binary of the wrapped stream whole and converts it.
  HRESULT _TakeBinary();

  std::shared_ptr<VelPLMScramblingSession> _session;
  VelPLMScramblingWork _work;
  VelIComSidlInputStream_var _source;
  std::string _item;     // the converted binary in hand
  size_t _offset = 0;    // how much of it was delivered
  bool _inItem = false;
  uint32_t _index = 0;   // scrambled binaries of this answer so far
};

#endif
