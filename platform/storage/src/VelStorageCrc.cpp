// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320). Where the processor
// multiplies without carries (x86-64 with PCLMULQDQ), the bulk of a buffer is
// folded 64 bytes a step, which reads a stream's bytes as fast as memory
// gives them; the rest, and every other processor, goes eight bytes a step
// through tables. Both give the same values: they are the check stored in
// every file.
#include "VelStorageCrc.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VEL_STORAGE_CRC_FOLD 1
#endif

namespace {

struct Tables {
  uint32_t t[8][256];
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

// `c` is the register, not the finished CRC (no inversion here).
uint32_t TableSteps(const unsigned char* p, size_t size, uint32_t c) {
  const Tables& tb = TheTables();
  while (size >= 8) {
    uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    c = tb.t[7][lo & 0xFF] ^ tb.t[6][(lo >> 8) & 0xFF] ^ tb.t[5][(lo >> 16) & 0xFF] ^ tb.t[4][lo >> 24] ^
        tb.t[3][p[4]] ^ tb.t[2][p[5]] ^ tb.t[1][p[6]] ^ tb.t[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size--) c = tb.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef VEL_STORAGE_CRC_FOLD

// The smallest buffer worth folding: below it the tables are as fast.
constexpr size_t kFoldMinimum = 64;

#define VEL_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

VEL_FOLD_TARGET inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// a * x^distance + b: the 128-bit lane `a` carried over to `b`.
VEL_FOLD_TARGET inline __m128i Carry(__m128i a, __m128i k, __m128i b) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), b);
}

// Folds `size` bytes (at least 64, a multiple of 16) into the register `c`.
// The constants are x^n mod P, bit-reflected, for the fold distances 512+32
// and 512-32 (four lanes), 128+32 and 128-32 (one lane), 64, and the
// Barrett reduction (P itself and x^64 / P).
VEL_FOLD_TARGET uint32_t Fold(const unsigned char* p, size_t size, uint32_t c) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(c)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = Carry(x1, k1k2, Load(p));
    x2 = Carry(x2, k1k2, Load(p + 16));
    x3 = Carry(x3, k1k2, Load(p + 32));
    x4 = Carry(x4, k1k2, Load(p + 48));
    p += 64;
    size -= 64;
  }
  x1 = Carry(x1, k3k4, x2);
  x1 = Carry(x1, k3k4, x3);
  x1 = Carry(x1, k3k4, x4);
  while (size >= 16) {
    x1 = Carry(x1, k3k4, Load(p));
    p += 16;
    size -= 16;
  }

  // 128 bits to 64, then 64 to 32 by Barrett reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

}  // namespace

uint32_t VelStorageCrc32Tables(const void* data, size_t size, uint32_t crc) {
  return TableSteps(static_cast<const unsigned char*>(data), size, crc ^ 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
}

uint32_t VelStorageCrc32(const void* data, size_t size, uint32_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = crc ^ 0xFFFFFFFFu;
#ifdef VEL_STORAGE_CRC_FOLD
  if (size >= kFoldMinimum && CanFold()) {
    const size_t folded = size & ~size_t(15);
    c = Fold(p, folded, c);
    p += folded;
    size -= folded;
  }
#endif
  return TableSteps(p, size, c) ^ 0xFFFFFFFFu;
}
