// Sealing and opening one binary.
#include "VelPLMScrambler.h"

#include "VelSodium.h"

// Seals and opens a single binary with XChaCha20-Poly1305, keeping no state between calls. The
// sealed form is the clear length, a random nonce, then the ciphertext with its tag. Direction,
// key number and index are authenticated but not stored, so the opener must supply the same place
// as the sealer.
static_assert(VelPLMScrambler::kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(VelPLMScrambler::kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(VelPLMKeyring::kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// The fields fill 5 + 4 + 4 + 4 = 17 bytes. The fourth byte, 'r', differs from the '2' used by
// VelPLMMessageSeal, which keeps units of the two formats from opening as one another.
void VelPLMScrambler::_AssociatedData(const Place& place, unsigned char out[17]) {
  out[0] = 'B';
  out[1] = 'S';
  out[2] = 'c';
  out[3] = 'r';
  out[4] = place.direction;
  VelPut32(out + 5, kVersion);
  VelPut32(out + 9, place.keyNumber);
  VelPut32(out + 13, place.index);
}

HRESULT VelPLMScrambler::Seal(const unsigned char* key, const Place& place, const char* clear,
                              size_t size, std::string& sealed) {
  sealed.clear();
  if (!key || size > kMaxClearBytes || (size > 0 && !clear)) return E_INVALIDARG;
  if (!VelSodiumReady()) return E_FAIL;
  unsigned char ad[17];
  _AssociatedData(place, ad);
  sealed.resize(kOverhead + size);
  unsigned char* out = reinterpret_cast<unsigned char*>(sealed.data());
  VelPut32(out, uint32_t(size));
  unsigned char* nonce = out + kLengthBytes;
  // A nonce must not repeat under one key; 24 random bytes make that negligible without a counter.
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          nonce + kNonceBytes, &written, reinterpret_cast<const unsigned char*>(clear), size, ad,
          sizeof ad, nullptr, nonce, key) != 0 ||
      written != size + kTagBytes) {
    sealed.clear();
    return E_FAIL;
  }
  return S_OK;
}

// Lets a reader find the end of a sealed binary from its first four bytes, which must be present.
bool VelPLMScrambler::SealedSize(const char* head, size_t* size) {
  const uint32_t length = VelGet32(head);
  if (length > kMaxClearBytes) return false;
  *size = kOverhead + length;
  return true;
}

HRESULT VelPLMScrambler::Open(const unsigned char* key, const Place& place, const char* sealed,
                              size_t size, std::string& clear) {
  clear.clear();
  if (!key || (size > 0 && !sealed)) return E_INVALIDARG;
  size_t expected = 0;
  // The size is tested first, so the length is not read from a short buffer. Trailing bytes are
  // refused too.
  if (size < kOverhead || !SealedSize(sealed, &expected) || size != expected) return E_FAIL;
  if (!VelSodiumReady()) return E_FAIL;
  unsigned char ad[17];
  _AssociatedData(place, ad);
  const unsigned char* nonce = reinterpret_cast<const unsigned char*>(sealed) + kLengthBytes;
  clear.resize(size - kOverhead);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(clear.data()), &written, nullptr, nonce + kNonceBytes,
          size - kLengthBytes - kNonceBytes, ad, sizeof ad, nonce, key) != 0 ||
      written != size - kOverhead) {
    // No unauthenticated bytes are left for the caller.
    clear.clear();
    return E_FAIL;
  }
  return S_OK;
}
