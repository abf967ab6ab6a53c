// Sealing and opening the binaries of one message, bound to the message.
#include "VelPLMMessageSeal.h"

#include <cstring>

#include "VelSodium.h"

namespace {

// Seals the binaries of one message into units and opens them again, each tied to what came before
// it. A running hash takes in the items, sealed binaries by their tags, and its value is
// authenticated with the next unit beside the message id, query id and position. Both sides must
// therefore call Begin first, give the key before the first unit, and feed equal items in equal
// order. A closing unit carries the counts, which reveals a message cut short, and no unit is
// taken after it.
constexpr size_t kLength = VelPLMScrambler::kLengthBytes;
constexpr size_t kNonce = VelPLMScrambler::kNonceBytes;
constexpr size_t kTag = VelPLMScrambler::kTagBytes;
constexpr size_t kId = VelPLMMessageSeal::kIdBytes;

}  // namespace

static_assert(VelPLMMessageSeal::kDigestBytes == crypto_generichash_BYTES);

// Must come before Key and before the first item, since it drops the key, both ids and the hash of
// the previous message.
void VelPLMMessageSeal::Begin() {
  VelSodiumReady();
  crypto_generichash_init(&_transcript, nullptr, 0, kDigestBytes);
  _items = 0;
  _binaries = 0;
  _key = nullptr;
  _keyNumber = 0;
  std::memset(_id, 0, sizeof _id);
  std::memset(_queryId, 0, sizeof _queryId);
  _idKnown = false;
  _sealer = false;
  _drawn = false;
  _ended = false;
}

void VelPLMMessageSeal::Key(VelPLMScramblingDirection direction, const unsigned char* key,
                            unsigned int keyNumber, const unsigned char* queryId, bool sealer) {
  _direction = direction;
  // Only the pointer is kept, so the key bytes must outlive the sealing and opening of this
  // message.
  _key = key;
  _keyNumber = keyNumber;
  if (queryId) std::memcpy(_queryId, queryId, kId);
  else std::memset(_queryId, 0, kId);
  _sealer = sealer;
  // The sealing side draws the id once per message; a second call to Key keeps it. An opening side
  // leaves it unknown until a unit has been authenticated.
  if (sealer && !_idKnown) {
    randombytes_buf(_id, kId);
    _idKnown = true;
  }
}

void VelPLMMessageSeal::Absorb(ItemKind kind, const void* data, size_t size) {
  const unsigned char k = static_cast<unsigned char>(kind);
  crypto_generichash_update(&_transcript, &k, 1);
  // Kinds of variable size get their length hashed first, so that bytes cannot shift between
  // neighbouring items and still give the same hash. An int or a double always has the same width
  // and needs none.
  if (kind == kString || kind == kHeaderBinary) {
    unsigned char length[4];
    VelPut32(length, uint32_t(size));
    crypto_generichash_update(&_transcript, length, sizeof length);
  }
  if (size) crypto_generichash_update(&_transcript, static_cast<const unsigned char*>(data), size);
  ++_items;
}

void VelPLMMessageSeal::AbsorbInt(int value) {
  unsigned char bytes[4];
  VelPut32(bytes, uint32_t(value));
  Absorb(kInt, bytes, sizeof bytes);
}

void VelPLMMessageSeal::AbsorbDouble(double value) {
  uint64_t bits = 0;
  // The bit pattern is hashed, not the number: 0.0 and -0.0 count as different values.
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char bytes[8];
  VelPut32(bytes, uint32_t(bits));
  VelPut32(bytes + 4, uint32_t(bits >> 32));
  Absorb(kDouble, bytes, sizeof bytes);
}

// The tag stands for the whole sealed binary. Sealer and opener both have it at hand, so their
// hashes stay equal without hashing the content again.
void VelPLMMessageSeal::_AbsorbTag(const char* tag) {
  const unsigned char k = 'b';
  crypto_generichash_update(&_transcript, &k, 1);
  crypto_generichash_update(&_transcript, reinterpret_cast<const unsigned char*>(tag), kTag);
  ++_items;
  ++_binaries;
}

// Needs four readable bytes at head. On false, size is left unset, though end has been written.
bool VelPLMMessageSeal::UnitSize(const char* head, size_t* size, bool* end) {
  const uint32_t length = VelGet32(head);
  *end = length == kEndMark;
  if (*end) {
    *size = kEndBytes;
    return true;
  }
  if (length > kMaxClearBytes) return false;
  *size = kOverhead + length;
  return true;
}

// The id is a parameter because an opener must try the id found in the unit before it may adopt it
// as its own. Any change to this layout makes units sealed earlier fail to open.
void VelPLMMessageSeal::_AssociatedData(bool end, uint32_t index, const unsigned char* id,
                                        unsigned char* out) const {
  out[0] = 'B';
  out[1] = 'S';
  out[2] = end ? 'e' : 'c';
  out[3] = '2';
  out[4] = _direction;
  VelPut32(out + 5, kVersion);
  VelPut32(out + 9, _keyNumber);
  VelPut32(out + 13, index);
  std::memcpy(out + 17, id, kId);
  std::memcpy(out + 17 + kId, _queryId, kId);
  // The transcript so far, its state left as it is for the items to come.
  crypto_generichash_state copy = _transcript;
  // Finishing a hash ends its state, hence the work on a copy.
  crypto_generichash_final(&copy, out + 17 + 2 * kId, kDigestBytes);
}

// A unit is the length, the message id, the nonce, then the ciphertext with its tag. An empty
// binary is allowed and gives a unit of kOverhead bytes.
HRESULT VelPLMMessageSeal::Seal(const char* clear, size_t size, std::string& sealed) {
  sealed.clear();
  if (!_key || _ended || size > kMaxClearBytes || (size > 0 && !clear)) return E_INVALIDARG;
  if (!VelSodiumReady()) return E_FAIL;
  // Already sealed for this message (only before any binary of its own):
  // taken as it is, its id the message's when it is the first.
  if (!_drawn && size >= kOverhead) {
    size_t unit = 0;
    bool end = false;
    // Looking like a unit is not enough: it must also open under this key, at this position.
    // Otherwise the bytes are sealed as ordinary data.
    if (UnitSize(clear, &unit, &end) && unit == size) {
      const bool adopt = _binaries == 0;
      unsigned char drawn[kId];
      std::memcpy(drawn, _id, kId);
      // With the id marked unknown, the opening below accepts the id in the unit and stores it.
      // Later units must then match that id.
      if (adopt) _idKnown = false;
      std::string opened;
      const uint32_t items = _items;
      if (end ? SUCCEEDED(OpenEnd(clear, size)) : _OpenUnit(clear, size, false, opened)) {
        sealed.assign(clear, size);
        return S_OK;
      }
      // An end unit can open and still fail on its counts, by which time its id has been stored;
      // the drawn id is put back here.
      _items = items;
      std::memcpy(_id, drawn, kId);
      _idKnown = true;
    }
  }
  // From here on, units carry this object's own id, so input is no longer tried as already sealed.
  _drawn = true;
  unsigned char ad[kAssociatedBytes];
  _AssociatedData(false, _binaries, _id, ad);
  sealed.resize(kOverhead + size);
  unsigned char* out = reinterpret_cast<unsigned char*>(sealed.data());
  VelPut32(out, uint32_t(size));
  std::memcpy(out + kLength, _id, kId);
  unsigned char* nonce = out + kLength + kId;
  randombytes_buf(nonce, kNonce);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonce, &written,
                                                 reinterpret_cast<const unsigned char*>(clear), size,
                                                 ad, sizeof ad, nullptr, nonce, _key) != 0 ||
      written != size + kTag) {
    sealed.clear();
    return E_FAIL;
  }
  // Comes after the encryption, because the associated data must hold the hash as it was before
  // this binary.
  _AbsorbTag(sealed.data() + sealed.size() - kTag);
  return S_OK;
}

HRESULT VelPLMMessageSeal::SealEnd(std::string& sealed) {
  sealed.clear();
  if (!_key || _ended) return E_INVALIDARG;
  if (!VelSodiumReady()) return E_FAIL;
  unsigned char ad[kAssociatedBytes];
  _AssociatedData(true, _binaries, _id, ad);
  unsigned char counts[8];
  // For an int, a string and two binaries the counts are 4 and 2. The opener compares them with
  // its own.
  VelPut32(counts, _items);
  VelPut32(counts + 4, _binaries);
  sealed.resize(kEndBytes);
  unsigned char* out = reinterpret_cast<unsigned char*>(sealed.data());
  VelPut32(out, kEndMark);
  std::memcpy(out + kLength, _id, kId);
  unsigned char* nonce = out + kLength + kId;
  randombytes_buf(nonce, kNonce);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonce, &written, counts, sizeof counts,
                                                 ad, sizeof ad, nullptr, nonce, _key) != 0 ||
      written != sizeof counts + kTag) {
    sealed.clear();
    return E_FAIL;
  }
  _ended = true;
  return S_OK;
}

// State changes only after the tag has been verified, so a unit that fails leaves the id, hash and
// counts as they were.
bool VelPLMMessageSeal::_OpenUnit(const char* sealed, size_t size, bool end, std::string& clear) {
  clear.clear();
  if (!_key || _ended || !sealed || size < kOverhead) return false;
  size_t expected = 0;
  bool isEnd = false;
  if (!UnitSize(sealed, &expected, &isEnd) || isEnd != end || size != expected) return false;
  const unsigned char* id = reinterpret_cast<const unsigned char*>(sealed) + kLength;
  if (_idKnown && std::memcmp(id, _id, kId) != 0) return false;
  unsigned char ad[kAssociatedBytes];
  _AssociatedData(end, _binaries, id, ad);
  const unsigned char* nonce = id + kId;
  clear.resize(size - kOverhead);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(clear.data()), &written, nullptr, nonce + kNonce,
          size - kLength - kId - kNonce, ad, sizeof ad, nonce, _key) != 0 ||
      written != size - kOverhead) {
    clear.clear();
    return false;
  }
  // The first unit that opens fixes the id; in a message without binaries that is the end unit.
  if (!_idKnown) {
    std::memcpy(_id, id, kId);
    _idKnown = true;
  }
  if (!end) _AbsorbTag(sealed + size - kTag);
  return true;
}

HRESULT VelPLMMessageSeal::Open(const char* sealed, size_t size, std::string& clear) {
  if (!VelSodiumReady()) return E_FAIL;
  return _OpenUnit(sealed, size, false, clear) ? S_OK : E_FAIL;
}

HRESULT VelPLMMessageSeal::OpenEnd(const char* sealed, size_t size) {
  if (!VelSodiumReady()) return E_FAIL;
  std::string counts;
  // An authentic end unit is still refused when items were lost or added on the way.
  if (!_OpenUnit(sealed, size, true, counts) || counts.size() != 8 ||
      VelGet32(counts.data()) != _items || VelGet32(counts.data() + 4) != _binaries)
    return E_FAIL;
  _ended = true;
  return S_OK;
}
