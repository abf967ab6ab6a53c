// Interface and class identifiers: 16-byte values, one per interface, fixed
// in the interface's header.
#ifndef VelIID_h
#define VelIID_h

#include <cstdint>
#include <cstring>

struct VelIID {
  // The 16 bytes of the identifier.
  uint8_t bytes[16];

  // True when both identifiers have the same 16 bytes.
  bool operator==(const VelIID& other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
  // True when the identifiers differ.
  bool operator!=(const VelIID& other) const { return !(*this == other); }
};

// Builds an identifier from four 32-bit words, written big-endian.
constexpr VelIID VelMakeIID(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return VelIID{{uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
                 uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b),
                 uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c),
                 uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d)}};
}

#endif
