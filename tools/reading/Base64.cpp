// Base64 encoding and strict decoding.
#include "Base64.h"

#include <cstdint>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of `kAlphabet`, with -1 for a character outside it. "=" gives -1 too, so
// Base64Decode must handle padding before it asks here.
int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  // Bytes are read as unsigned: a negative char would be sign-extended and spill into the
  // neighbouring bits of `v`.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // Each group of three bytes, the last one perhaps short, becomes four characters: 4 bytes need
  // (4 + 2) / 3 * 4 = 8.
  out.reserve(out.size() + (n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes from the top. "Man" is 0x4D616E, which
    // gives 19, 22, 5, 46 and so "TWFu".
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // A single byte left over fills two characters, the second with four zero bits at its end: "M"
  // becomes "TQ==".
  if (n - i == 1) {
    const uint32_t v = uint32_t(p[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  // This also excludes text without its padding. Empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) return false;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only as the third or fourth character of the last group. Elsewhere "="
      // falls through to Value and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return false;  // data after padding
      v[k] = Value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t word = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    bytes += char(word >> 16);
    // Bits that belong to no output byte must be zero, so each byte string has one accepted
    // spelling. "TQ==" decodes to "M", while "TR==" leaves 0x1000 in the low 16 bits and is
    // refused. `bytes` may already hold decoded data when the answer is false.
    if (pad == 1 && (word & 0xFF)) return false;
    if (pad == 2 && (word & 0xFFFF)) return false;
    if (pad < 2) bytes += char((word >> 8) & 0xFF);
    if (pad < 1) bytes += char(word & 0xFF);
  }
  return true;
}
