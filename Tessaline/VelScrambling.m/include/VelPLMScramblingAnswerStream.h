// The answer stream of a scrambling or unscrambling tube: it reads the
// wrapped tube's answer stream and opens (or seals) each of its binaries,
// under the choice that the query of the same exchange made. A binary is
// taken from the wrapped stream whole, converted, and then delivered in as
// many reads as the reader likes; a sealed binary is read to the end its
// length says, over as many items as a recording split it into. Other items
// pass unchanged. Under version 2 (VelPLMMessageSeal) the answer is bound to
// its query and every item goes into its transcript; the sealer gives its
// end seal as one more binary when the reader asks for a binary past the
// last item (its wrapped stream must tell its available bytes), and the
// opener reads and checks it at EndStream when every item was read.
#ifndef VelPLMScramblingAnswerStream_h
#define VelPLMScramblingAnswerStream_h

#include <memory>
#include <string>

#include "VelComponent.h"
#include "VelIComSidlInputStream.h"
#include "VelPLMMessageSeal.h"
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
  // Reads the next binary of the wrapped stream whole and converts it:
  // S_OK, S_FALSE when there is no binary with bytes, or the failure.
  HRESULT _TakeBinary();
  // One binary item of the wrapped stream, to its end.
  HRESULT _ReadItem(std::string& whole);
  // Reads on from what `bytes` holds until it holds `size` bytes, over item
  // ends: S_OK, or a failure when the data ends before.
  HRESULT _ReadExactly(size_t size, std::string& bytes);
  HRESULT _Failed(int line, const char* what);
  // Version 2: the message sealed or opened.
  bool _Bound() const { return _seal.HasKey(); }
  // Version 2, opening: reads the end seal after the last item and checks it.
  HRESULT _OpenEnd();

  std::shared_ptr<VelPLMScramblingSession> _session;
  VelPLMScramblingWork _work;
  VelIComSidlInputStream_var _source;
  std::string _item;     // the converted binary in hand
  size_t _offset = 0;    // how much of it was delivered
  bool _inItem = false;
  uint32_t _index = 0;   // scrambled binaries of this answer so far
  VelPLMMessageSeal _seal;  // version 2
};

#endif
