// The server's side of a scrambled exchange on whole records: it opens the
// binaries of a query past its session header, lets the server make the
// answer from the query in clear, and seals every binary of that answer
// under the key the query chose. A query in clear, or one whose items do not
// follow a session header at all, gets its answer in clear.
// It keeps nothing between calls, so connections may use it at once.
#ifndef VelPLMScrambledAnswerer_h
#define VelPLMScrambledAnswerer_h

#include <functional>
#include <memory>

#include "VelComSidlRecord.h"
#include "VelPLMKeyring.h"
#include "VelPLMScramblingSession.h"

class VEL_SCRAMBLING_API VelPLMScrambledAnswerer {
 public:
  typedef std::function<VelComSidlMessage(const VelComSidlMessage& query)> Server;

  // `server` makes the clear answer of a clear query (the echo by default).
  explicit VelPLMScrambledAnswerer(std::shared_ptr<const VelPLMKeyring> keyring,
                                   Server server = nullptr);

  // S_OK and the answer; E_FAIL (reported) when the query names a key or
  // scheme that cannot be used, or one of its binaries does not unscramble.
  HRESULT Answer(const VelComSidlMessage& query, VelComSidlMessage& answer) const;

 private:
  // Version 2: seals the answer bound to its query, and its end.
  static HRESULT _SealBound(const VelPLMScramblingSession& session, VelComSidlMessage& answer);

  std::shared_ptr<const VelPLMKeyring> _keyring;
  Server _server;
};

#endif
