// Base64 (RFC 4648, with padding) for binary items in JSON.
#ifndef Base64_h
#define Base64_h

#include <string>
#include <string_view>

void AppendBase64(std::string& out, std::string_view bytes);
std::string Base64Encode(std::string_view bytes);
// False for text that is not padded base64 (a wrong length, a character
// outside the alphabet, bits left over).
bool Base64Decode(std::string_view text, std::string& bytes);

#endif
