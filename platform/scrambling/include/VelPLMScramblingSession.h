// What the streams of one scrambling tube share: the keyring, and the choice
// that the last query's session header made ("scrKey=" and "scrVersion=",
// read by the key-and-version extractor), which its answer follows.
//
//   neither named      the exchange is in clear: binaries pass unchanged
//   both named         version 1 or 2 with a key of the keyring: binaries
//                      sealed (version 2 binds them to their message)
//   anything else      refused: a key without a version or the reverse, an
//                      unknown version, no keyring, a key number not in it
#ifndef VelPLMScramblingSession_h
#define VelPLMScramblingSession_h

#include <cstring>
#include <memory>
#include <string>

#include "VelPLMKeyring.h"
#include "VelPLMScrambler.h"

// What a stream does to the binaries that pass through it.
enum VelPLMScramblingWork { VelPLMSealing, VelPLMOpening };

class VEL_SCRAMBLING_API VelPLMScramblingSession {
 public:
  enum State { NoQuery, Clear, Scrambled, Refused };

  // Without a keyring, the one named by the setting is read when a query
  // first needs a key (and again after a failure).
  explicit VelPLMScramblingSession(std::shared_ptr<const VelPLMKeyring> keyring = nullptr);

  // A new query begins: nothing is chosen.
  void Forget();
  // Chooses from what the session header named: a key number and a scheme
  // version, each of them or not.
  void Choose(bool hasKey, unsigned int key, bool hasVersion, unsigned int version);

  State GetState() const { return _state; }
  // Why the choice was refused (no key material in it).
  const std::string& Why() const { return _why; }
  unsigned int KeyNumber() const { return _keyNumber; }
  unsigned int Version() const { return _version; }
  // The chosen key (kKeyBytes), only in state Scrambled.
  const unsigned char* KeyBytes() const { return _key; }

  // The message id of the exchange's query (version 2), which its answer
  // is bound to; null until the query has one.
  void SetQueryId(const unsigned char* id);
  const unsigned char* QueryId() const { return _hasQueryId ? _queryId : nullptr; }

  // Seal or open one binary under the chosen key; only in state Scrambled.
  HRESULT Seal(VelPLMScramblingDirection direction, uint32_t index, const char* data, size_t size,
               std::string& out) const;
  HRESULT Open(VelPLMScramblingDirection direction, uint32_t index, const char* data, size_t size,
               std::string& out) const;
  HRESULT Apply(VelPLMScramblingWork work, VelPLMScramblingDirection direction, uint32_t index,
                const char* data, size_t size, std::string& out) const {
    return work == VelPLMSealing ? Seal(direction, index, data, size, out)
                                 : Open(direction, index, data, size, out);
  }

 private:
  void _Refuse(std::string why);

  std::shared_ptr<const VelPLMKeyring> _keyring;
  bool _fromSetting;
  State _state = NoQuery;
  std::string _why;
  unsigned int _keyNumber = 0;
  unsigned int _version = 0;
  const unsigned char* _key = nullptr;  // inside _keyring
  unsigned char _queryId[16] = {};
  bool _hasQueryId = false;
};

#endif
