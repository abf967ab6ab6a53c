// Fuzzes the opening of one scrambled binary, outside bytes. The input is
// the key (32 bytes), the direction byte, the key number byte, the binary's
// place (4 bytes) and the sealed binary. Opening must fail or give bytes
// that seal and open again to themselves; the length in front must agree
// with the size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VelPLMScrambler.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = VelPLMKeyring::kKeyBytes + 1 + 1 + 4;
  if (size < kHead) return 0;
  const unsigned char* key = data;
  VelPLMScrambler::Place place{data[32] & 1 ? VelPLMScrambledAnswer : VelPLMScrambledQuery,
                               unsigned(data[33]), 0};
  std::memcpy(&place.index, data + 34, 4);
  place.index &= 0xFF;
  const char* sealed = reinterpret_cast<const char*>(data + kHead);
  const size_t sealedSize = size - kHead;

  std::string clear;
  const HRESULT hr = VelPLMScrambler::Open(key, place, sealed, sealedSize, clear);
  if (FAILED(hr)) {
    Require(clear.empty(), "a failed open leaves nothing");
    return 0;
  }
  size_t expected = 0;
  Require(VelPLMScrambler::SealedSize(sealed, &expected) && expected == sealedSize,
          "an opened binary has the size its length says");
  Require(clear.size() + VelPLMScrambler::kOverhead == sealedSize, "the clear size");
  std::string again, back;
  Require(VelPLMScrambler::Seal(key, place, clear.data(), clear.size(), again) == S_OK, "seal");
  Require(VelPLMScrambler::Open(key, place, again.data(), again.size(), back) == S_OK, "reopen");
  Require(back == clear, "round trip");
  VelPLMScrambler::Place other = place;
  other.index ^= 1;
  Require(FAILED(VelPLMScrambler::Open(key, other, sealed, sealedSize, back)),
          "a binary opens at its own place only");
  return 0;
}
