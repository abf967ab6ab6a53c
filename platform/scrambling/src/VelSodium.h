// What the sealing code shares: libsodium made ready once, and the
// little-endian 32-bit numbers of the sealed formats.
#ifndef VelSodium_h
#define VelSodium_h

#include <sodium.h>

#include <cstdint>

// Whether libsodium can be used (sodium_init is safe to call from several
// threads and more than once).
inline bool VelSodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

inline void VelPut32(unsigned char* out, uint32_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
  out[3] = uint8_t(v >> 24);
}

inline uint32_t VelGet32(const void* in) {
  const unsigned char* b = static_cast<const unsigned char*>(in);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

#endif
