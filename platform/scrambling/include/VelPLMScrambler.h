// The scheme of scrambled binaries, version 1: each binary item is sealed on
// its own with XChaCha20-Poly1305 (IETF AEAD, libsodium) under the key that
// the query's session header names. A sealed binary is
//
//   length (4 bytes, little-endian: the clear length)
//   nonce (24 random bytes, fresh for each binary) | ciphertext | tag (16)
//
// The length in front lets a reader find the end of a sealed binary that a
// recording split over several binary items (a recorder keeps each read as
// an item); it is untrusted, and a wrong one fails the check like any other
// damage.
// and its associated data binds it to where it belongs: the direction
// (query or answer), the scheme version, the key number and the binary's
// position among the scrambled binaries of its message. A binary that was
// damaged, cut, moved or sealed under another key fails to open; it never
// opens to other bytes.
#ifndef VelPLMScrambler_h
#define VelPLMScrambler_h

#include <cstddef>
#include <cstdint>
#include <string>

#include "VelPLMKeyring.h"

enum VelPLMScramblingDirection : uint8_t {
  VelPLMScrambledQuery = 'Q',
  VelPLMScrambledAnswer = 'A',
};

class VEL_SCRAMBLING_API VelPLMScrambler {
 public:
  static constexpr unsigned int kVersion = 1;
  static constexpr size_t kLengthBytes = 4;
  static constexpr size_t kNonceBytes = 24;
  static constexpr size_t kTagBytes = 16;
  static constexpr size_t kOverhead = kLengthBytes + kNonceBytes + kTagBytes;
  // The largest clear binary sealed (the largest record a tube carries).
  static constexpr size_t kMaxClearBytes = (size_t(1) << 30) - kOverhead;

  // Where a binary belongs; bound into its seal.
  struct Place {
    VelPLMScramblingDirection direction;
    unsigned int keyNumber;
    uint32_t index;
  };

  // Seals `size` bytes into `sealed` (kOverhead bytes more). E_INVALIDARG
  // for a null key or too many bytes; E_FAIL when the library cannot start.
  static HRESULT Seal(const unsigned char* key, const Place& place, const char* clear,
                      size_t size, std::string& sealed);
  // The size of the whole sealed binary whose first kLengthBytes bytes are
  // `head`; false when that length is beyond what is ever sealed.
  static bool SealedSize(const char* head, size_t* size);
  // Opens a sealed binary into `clear`. E_FAIL, and `clear` empty, when its
  // size is not the one its length says or it does not pass its check.
  static HRESULT Open(const unsigned char* key, const Place& place, const char* sealed,
                      size_t size, std::string& clear);

 private:
  static void _AssociatedData(const Place& place, unsigned char out[17]);
};

#endif
