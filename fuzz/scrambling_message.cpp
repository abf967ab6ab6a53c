// Fuzzes the opening of a scrambled message of the version-2 scheme, outside
// bytes. The input is the key (32 bytes), then items: a kind byte ('i', 's',
// 'b' a sealed binary, 'e' an end seal, anything else ends the input), a
// 2-byte length and that many bytes. Every open of damaged bytes must fail
// and leave nothing; the clear items that did open, sealed again as a
// message of their own, must open to themselves.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "VelPLMMessageSeal.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < VelPLMKeyring::kKeyBytes) return 0;
  const unsigned char* key = data;
  size_t at = VelPLMKeyring::kKeyBytes;
  VelPLMMessageSeal opener;
  opener.Key(VelPLMScrambledQuery, key, 7, nullptr, false);
  struct Opened {
    char kind;
    std::string bytes;
  };
  std::vector<Opened> opened;
  while (at + 3 <= size) {
    const char kind = char(data[at]);
    const size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) break;
    const char* bytes = reinterpret_cast<const char*>(data + at);
    at += length;
    if (kind == 'i' || kind == 's') {
      opener.Absorb(kind == 'i' ? VelPLMMessageSeal::kInt : VelPLMMessageSeal::kString, bytes, length);
      opened.push_back({kind, std::string(bytes, length)});
    } else if (kind == 'b') {
      std::string clear;
      if (FAILED(opener.Open(bytes, length, clear))) {
        Require(clear.empty(), "a failed open leaves nothing");
        break;
      }
      Require(clear.size() + VelPLMMessageSeal::kOverhead == length, "the clear size");
      opened.push_back({'b', clear});
    } else if (kind == 'e') {
      if (FAILED(opener.OpenEnd(bytes, length))) break;
      Require(opener.Ended(), "an end seal that holds ends the message");
      break;
    } else {
      break;
    }
  }

  // What opened, sealed as a message of its own, opens to itself.
  VelPLMMessageSeal sealer, reader;
  sealer.Key(VelPLMScrambledQuery, key, 7, nullptr, true);
  reader.Key(VelPLMScrambledQuery, key, 7, nullptr, false);
  for (const Opened& item : opened) {
    if (item.kind != 'b') {
      const auto kind = item.kind == 'i' ? VelPLMMessageSeal::kInt : VelPLMMessageSeal::kString;
      sealer.Absorb(kind, item.bytes.data(), item.bytes.size());
      reader.Absorb(kind, item.bytes.data(), item.bytes.size());
      continue;
    }
    std::string sealed, back;
    Require(sealer.Seal(item.bytes.data(), item.bytes.size(), sealed) == S_OK, "seal");
    Require(reader.Open(sealed.data(), sealed.size(), back) == S_OK && back == item.bytes, "reopen");
  }
  std::string end;
  Require(sealer.SealEnd(end) == S_OK, "end seal");
  Require(reader.OpenEnd(end.data(), end.size()) == S_OK, "the end seal holds");
  return 0;
}
