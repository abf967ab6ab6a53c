// The query stream of a scrambling or unscrambling tube: it follows the
// query's session header, which passes in clear, and seals (or opens) each
// binary after it before handing it to the wrapped tube's query stream.
// Other items pass unchanged. The key is chosen when the first binary after
// the header comes, or at the end of the query, from the header's strings.
// When opening, a sealed binary may come in several writes of one run; it
// is opened once whole, and a run that ends inside one fails. Under
// version 2 (VelPLMMessageSeal) every item goes into the message's
// transcript and the sealer ends the query with its end seal, which the
// opener requires; an empty binary write of a query is not an item (it ends
// a run, and records keep none).
#ifndef VelPLMScramblingQueryStream_h
#define VelPLMScramblingQueryStream_h

#include <memory>

#include "VelComSidlRecord.h"
#include "VelComponent.h"
#include "VelOmyOutputStreamKeyAndVersionExtractor.h"
#include "VelPLMMessageSeal.h"
#include "VelPLMScramblingSession.h"

class VEL_SCRAMBLING_API VelPLMScramblingQueryStream
    : public VelOmyOutputStreamNorvSessionQuarnDetector {
  VelDeclareClass;

 public:
  VelPLMScramblingQueryStream(std::shared_ptr<VelPLMScramblingSession> session,
                              VelPLMScramblingWork work, VelIComSidlOutputStream* target);
  ~VelPLMScramblingQueryStream() override;

 protected:
  HRESULT DoBeginStream() override;
  HRESULT DoWriteDouble(double value) override;
  HRESULT DoWriteInt(int value) override;
  HRESULT DoWriteString(const VelUnicodeString& value) override;
  HRESULT DoWriteBinary(const char* data, int length) override;
  HRESULT DoEndStream() override;

 private:
  // Makes the session's choice once per query; false (reported) when refused.
  bool _Choose();
  // Opens and forwards every whole sealed binary collected so far.
  HRESULT _OpenCollected();
  // A run of binary writes ends: nothing of a sealed binary may be left.
  HRESULT _EndRun();
  // Whether the items go into the message's transcript: until the choice,
  // and after it under version 2.
  bool _Transcribing() const;
  // Version 2, opening: the items past the choice are held back until the
  // end seal holds, so that nothing of a changed query comes out.
  bool _Holding() const;
  // One item for the wrapped stream, or held back.
  HRESULT _Give(VelComSidlItem item);
  // Version 2: gives the message its key once chosen.
  void _KeyMessage();
  // Version 2 at the end of the query: seals its end, or checks it.
  HRESULT _EndMessage();
  HRESULT _Failed(int line, const char* what);
  // An item after the message's end seal (version 2).
  HRESULT _AfterEnd(int line);

  std::shared_ptr<VelPLMScramblingSession> _session;
  VelPLMScramblingWork _work;
  VelIComSidlOutputStream_var _target;
  VelOmyOutputStreamKeyAndVersionExtractor* _extractor;  // one reference held
  bool _chosen = false;
  uint32_t _index = 0;  // scrambled binaries of this query so far
  std::string _collected;  // the part of a sealed binary written so far
  VelPLMMessageSeal _seal;  // version 2
  VelComSidlMessage _held;  // version 2, opening: the items past the choice
};

#endif
