// The common part of the two scrambling components: a tube that stands in
// front of another tube (given with SetWrappedTube) and hands out that
// tube's query and answer streams behind a scrambling query stream and a
// scrambling answer stream. The scrambling tube seals queries and opens
// answers (the client's side); the unscrambling tube opens queries and
// seals answers (the server's side).
#ifndef VelPLMWrappingTube_h
#define VelPLMWrappingTube_h

#include <memory>

#include "VelIComSidlStreamTube.h"
#include "VelPLMScramblingSession.h"

class VEL_SCRAMBLING_API VelPLMWrappingTube : public VelIComSidlStreamTube {
 public:
  // E_INVALIDARG for a null tube; S_OK otherwise (a later call replaces it).
  HRESULT SetWrappedTube(const VelIComSidlStreamTube_var& tube);

  // Forwarded to the wrapped tube; E_FAIL without one.
  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

 protected:
  // `queryWork` is done to the query's binaries, the other to the answer's.
  explicit VelPLMWrappingTube(VelPLMScramblingWork queryWork);
  ~VelPLMWrappingTube() override;

 private:
  VelPLMScramblingWork _queryWork;
  VelIComSidlStreamTube_var _wrapped;
  std::shared_ptr<VelPLMScramblingSession> _session;
};

#endif
