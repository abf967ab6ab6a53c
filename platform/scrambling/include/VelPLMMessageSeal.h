// The scheme of scrambled messages, version 2: every sealed binary is bound
// to the one message it belongs to, and the message's end is sealed too, so
// that moving, swapping, dropping or editing anything of a scrambled message
// (a binary, an integer, a string, an item at its end) makes it fail to
// unscramble. Version 1 (VelPLMScrambler) binds a binary to its direction,
// key and position only; recordings of it still read.
//
// A message has a message id: 16 random bytes drawn by its sealer. Every item
// of the message, from its first (a query's session header included), goes
// in order into its transcript, a BLAKE2b-256 hash of the items as
//
//   'd' 8 bytes (the double's bits)   'i' 4 bytes    (little-endian)
//   's' length (4) and UTF-8 bytes    'h' length (4) and bytes: a binary of
//   'e' an empty binary                   the session header, in clear
//   'b' the tag (16) of a sealed binary
//
// A binary past the header with bytes is sealed with XChaCha20-Poly1305:
//
//   length (4, little-endian: the clear length) | message id (16)
//   | nonce (24 random bytes) | ciphertext | tag (16)
//
// and the end of the message is one more binary, its end seal:
//
//   0xFFFFFFFF (4) | message id (16) | nonce (24)
//   | ciphertext of item count (4) and sealed binary count (4) | tag (16)
//
// Both are authenticated with the associated data
//
//   "BSc2" (an end seal: "BSe2") | direction ('Q' or 'A') | version (4)
//   | key number (4) | index (4: the binary's place among the message's sealed
//   binaries; for the end seal their count) | message id (16)
//   | query id (16: for an answer, the message id of the query it follows;
//   zeros for a query) | transcript of the items before it (32)
//
// All numbers little-endian; lengths in a message are untrusted. An opener
// takes the message id from the first sealed binary (or the end seal) and
// holds every later one to it; an answer opens only after its own query.
#ifndef VelPLMMessageSeal_h
#define VelPLMMessageSeal_h

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "VelPLMScrambler.h"

class VEL_SCRAMBLING_API VelPLMMessageSeal {
 public:
  static constexpr unsigned int kVersion = 2;
  static constexpr size_t kIdBytes = 16;
  static constexpr size_t kDigestBytes = 32;
  static constexpr size_t kOverhead = VelPLMScrambler::kLengthBytes + kIdBytes +
                                      VelPLMScrambler::kNonceBytes + VelPLMScrambler::kTagBytes;
  static constexpr size_t kEndBytes = kOverhead + 8;
  static constexpr uint32_t kEndMark = 0xFFFFFFFFu;
  static constexpr size_t kMaxClearBytes = (size_t(1) << 30) - kOverhead;

  // The kinds of items of the transcript.
  enum ItemKind : char {
    kDouble = 'd',
    kInt = 'i',
    kString = 's',
    kHeaderBinary = 'h',
    kEmptyBinary = 'e',
  };

  VelPLMMessageSeal() { Begin(); }

  // A new message: an empty transcript, no id, no key.
  void Begin();
  // The key the message is sealed under, once the session has chosen it.
  // `queryId` (kIdBytes) is the id of the query an answer follows; null for
  // a query. A sealer draws the message's id here.
  void Key(VelPLMScramblingDirection direction, const unsigned char* key, unsigned int keyNumber,
           const unsigned char* queryId, bool sealer);
  bool HasKey() const { return _key != nullptr; }

  // One clear item of the message, in order.
  void Absorb(ItemKind kind, const void* data, size_t size);
  void AbsorbInt(int value);
  void AbsorbDouble(double value);

  // The size of the sealed binary or end seal whose first 4 bytes are
  // `head`, and whether it is an end seal; false for a length beyond what
  // is ever sealed.
  static bool UnitSize(const char* head, size_t* size, bool* end);

  // Seals `size` clear bytes as the message's next binary (kOverhead more).
  // A binary that is already a sealed binary of this message at this place
  // is taken as it is, so that sealing a sealed message gives it back
  // unchanged (a recorded query read again to choose its answer's key).
  HRESULT Seal(const char* clear, size_t size, std::string& sealed);
  // The end seal of the message, after its last item.
  HRESULT SealEnd(std::string& sealed);
  // Opens the message's next sealed binary; E_FAIL (and `clear` empty) when
  // it was damaged, moved, or belongs to another message.
  HRESULT Open(const char* sealed, size_t size, std::string& clear);
  // Checks the message's end seal against everything absorbed and opened.
  HRESULT OpenEnd(const char* sealed, size_t size);
  bool Ended() const { return _ended; }

  // The message's id (kIdBytes); all zeros before it is known.
  const unsigned char* Id() const { return _id; }
  bool IdKnown() const { return _idKnown; }

 private:
  // The associated data of the next sealed binary or of the end seal.
  void _AssociatedData(bool end, uint32_t index, const unsigned char* id, unsigned char* out) const;
  // Whether `sealed` opens as the next binary (`end`: as the end seal) of
  // this message, into `clear`; its id is taken when the message has none.
  bool _OpenUnit(const char* sealed, size_t size, bool end, std::string& clear);
  void _AbsorbTag(const char* tag);

  static constexpr size_t kAssociatedBytes = 4 + 1 + 4 + 4 + 4 + kIdBytes + kIdBytes + kDigestBytes;

  crypto_generichash_state _transcript;
  uint32_t _items = 0;
  uint32_t _binaries = 0;
  VelPLMScramblingDirection _direction = VelPLMScrambledQuery;
  const unsigned char* _key = nullptr;
  unsigned int _keyNumber = 0;
  unsigned char _id[kIdBytes] = {};
  unsigned char _queryId[kIdBytes] = {};
  bool _idKnown = false;
  bool _sealer = false;
  bool _drawn = false;  // a sealer used the id it drew
  bool _ended = false;
};

#endif
