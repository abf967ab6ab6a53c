// The choice of a query's scrambling.
#include "VelPLMScramblingSession.h"

#include "VelPLMMessageSeal.h"

// Holds the scrambling choice of one query and seals or opens single binaries with it. Choose
// turns the key and version named by the header into Clear, Scrambled or Refused, and Seal and
// Open work only in the Scrambled state. A session built without a keyring loads one from the
// setting when a key is first needed; one built with a keyring keeps to it.
VelPLMScramblingSession::VelPLMScramblingSession(std::shared_ptr<const VelPLMKeyring> keyring)
    : _keyring(std::move(keyring)), _fromSetting(!_keyring) {}

void VelPLMScramblingSession::Forget() {
  _state = NoQuery;
  _why.clear();
  _keyNumber = 0;
  _version = 0;
  _key = nullptr;
  _hasQueryId = false;
}

// Call it after Choose, which forgets the id through Forget. Null withdraws the id.
void VelPLMScramblingSession::SetQueryId(const unsigned char* id) {
  _hasQueryId = id != nullptr;
  if (id) std::memcpy(_queryId, id, sizeof _queryId);
}

// Drops the key, so a refused session has none to work with.
void VelPLMScramblingSession::_Refuse(std::string why) {
  _state = Refused;
  _why = std::move(why);
  _key = nullptr;
}

void VelPLMScramblingSession::Choose(bool hasKey, unsigned int key, bool hasVersion,
                                     unsigned int version) {
  Forget();
  _keyNumber = key;
  // Naming neither key nor version means an unscrambled query. Naming just one is refused below,
  // so half a header does not pass as clear.
  if (!hasKey && !hasVersion) {
    _state = Clear;
    return;
  }
  if (!hasVersion)
    return _Refuse("the session header names scrambling key " + std::to_string(key) +
                   " but no scrambling version");
  if (!hasKey)
    return _Refuse("the session header names scrambling version " + std::to_string(version) +
                   " but no scrambling key");
  if (version != VelPLMScrambler::kVersion && version != VelPLMMessageSeal::kVersion)
    return _Refuse("unknown scrambling version " + std::to_string(version) + " (known: " +
                   std::to_string(VelPLMScrambler::kVersion) + " and " +
                   std::to_string(VelPLMMessageSeal::kVersion) + ")");
  _version = version;
  if (_fromSetting && (!_keyring || !_keyring->Find(key))) {
    // Read again, so that a keyring put right is taken without a restart.
    auto keyring = std::make_shared<VelPLMKeyring>();
    // The new keyring replaces the old one only once it has loaded; a failed load refuses this
    // query and leaves the old one in place.
    std::string why;
    if (FAILED(keyring->LoadFromSetting(&why))) return _Refuse(why);
    _keyring = std::move(keyring);
  }
  if (!_keyring) return _Refuse("no scrambling keyring");
  _key = _keyring->Find(key);
  if (!_key) return _Refuse("scrambling key " + std::to_string(key) + " is not in the keyring");
  _state = Scrambled;
}

HRESULT VelPLMScramblingSession::Seal(VelPLMScramblingDirection direction, uint32_t index,
                                      const char* data, size_t size, std::string& out) const {
  if (_state != Scrambled) return E_UNEXPECTED;
  // Key number and index come from the session and the caller, so a binary moved to another
  // position will not open.
  return VelPLMScrambler::Seal(_key, {direction, _keyNumber, index}, data, size, out);
}

HRESULT VelPLMScramblingSession::Open(VelPLMScramblingDirection direction, uint32_t index,
                                      const char* data, size_t size, std::string& out) const {
  if (_state != Scrambled) return E_UNEXPECTED;
  return VelPLMScrambler::Open(_key, {direction, _keyNumber, index}, data, size, out);
}
