// The platform's text, UTF-8 inside.
#include "VelUnicodeString.h"

#include <cstdio>
#include <cstring>

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0 when the
// byte at p does not start one.
size_t SequenceLength(const unsigned char* p, size_t n) {
  // Reads p[0] unchecked, so n must be at least 1.
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t len;
  // The smallest code point that needs this length. It rejects overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  uint32_t min;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts with 0x2, grows to 0x82 and ends as
    // 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Surrogates and values past U+10FFFF are not characters in UTF-8, so such sequences count as
  // stray bytes too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The character at p: its code point (U+FFFD for a stray byte) and length.
size_t Decode(const unsigned char* p, size_t n, uint32_t* cp) {
  size_t len = SequenceLength(p, n);
  if (len == 0) {
    *cp = 0xFFFD;
    // Steps over one byte only, so a valid character right after a damaged one is still found.
    return 1;
  }
  uint32_t c = p[0];
  if (len == 1) {
    *cp = c;
  } else {
    // Keeps the payload bits of the lead byte; the sequence was already checked, so the loop needs
    // no tests.
    c &= (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
    *cp = c;
  }
  return len;
}

// Does not check cp, so callers must pass a code point up to U+10FFFF that is no surrogate. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

template <class T>
int ScanOne(const std::string& text, T* value, const char* format) {
  // The format must hold a single conversion that matches T, because value is the one argument
  // passed.
  if (!value || !format) return 0;
  int n = std::sscanf(text.c_str(), format, value);
  // sscanf returns EOF, a negative number, when the text ends before anything converts; callers
  // see 0 for that.
  return n < 0 ? 0 : n;
}

}  // namespace

// Bytes are stored as they come, without validation; the methods that walk characters cope with
// invalid ones later. A length of npos means the text ends at its NUL, and a null pointer gives an
// empty string.
HRESULT VelUnicodeString::BuildFromUTF8(const char* utf8, size_t length) {
  if (!utf8) {
    _bytes.clear();
    return S_OK;
  }
  if (length == std::string::npos) length = std::strlen(utf8);
  _bytes.assign(utf8, length);
  return S_OK;
}

HRESULT VelUnicodeString::BuildFromChar16(const char16_t* text, size_t length) {
  _bytes.clear();
  if (!text) return S_OK;
  if (length == std::string::npos) {
    length = 0;
    while (text[length]) ++length;
  }
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    // A high surrogate counts as half of a pair only when a low one follows within length;
    // otherwise it falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUTF8(_bytes, c);
  }
  return S_OK;
}

// A null format means plain decimal. A given format must suit the type of value.
void VelUnicodeString::BuildFromNum(int value, const char* format) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, format ? format : "%d", value);
  // snprintf returns the length the full text would have, not what it stored. A result of 70
  // characters is therefore cut to the 63 in the buffer, and an error gives an empty string.
  _bytes.assign(buffer, n < 0 ? 0 : (size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1));
}

void VelUnicodeString::BuildFromNum(unsigned int value, const char* format) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, format ? format : "%u", value);
  _bytes.assign(buffer, n < 0 ? 0 : (size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1));
}

void VelUnicodeString::BuildFromNum(long value, const char* format) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, format ? format : "%ld", value);
  _bytes.assign(buffer, n < 0 ? 0 : (size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1));
}

void VelUnicodeString::BuildFromNum(double value, const char* format) {
  // Larger than in the integer overloads, since "%f" of the largest double alone takes 316
  // characters.
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, format ? format : "%g", value);
  _bytes.assign(buffer, n < 0 ? 0 : (size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1));
}

// Writes no terminating NUL; the number of bytes goes out through size.
HRESULT VelUnicodeString::ConvertToUTF8(char* buffer, size_t* size) const {
  if (!buffer || !size) return E_INVALIDARG;
  std::memcpy(buffer, _bytes.data(), _bytes.size());
  *size = _bytes.size();
  return S_OK;
}

std::u16string VelUnicodeString::ConvertToChar16() const {
  std::u16string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_bytes.data());
  size_t n = _bytes.size();
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    i += Decode(p + i, n - i, &cp);
    // Code points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits give D83D and lower ten DE00. A stray byte comes out as U+FFFD, so invalid
    // text does not convert back to the same bytes.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

int VelUnicodeString::ConvertToNum(int* value, const char* format) const {
  return ScanOne(_bytes, value, format);
}
int VelUnicodeString::ConvertToNum(unsigned int* value, const char* format) const {
  return ScanOne(_bytes, value, format);
}
int VelUnicodeString::ConvertToNum(long* value, const char* format) const {
  return ScanOne(_bytes, value, format);
}
int VelUnicodeString::ConvertToNum(double* value, const char* format) const {
  return ScanOne(_bytes, value, format);
}

// Counts code points, with each stray byte as one, by the same steps as ByteOffset and
// CharPosition; the three must agree or positions would shift. The text 61 E2 82 AC has length 2.
int VelUnicodeString::GetLengthInChar() const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_bytes.data());
  size_t n = _bytes.size();
  int count = 0;
  for (size_t i = 0; i < n; ++count) {
    size_t len = p[i] < 0x80 ? 1 : SequenceLength(p + i, n - i);
    i += len ? len : 1;
  }
  return count;
}

// Turns a character position into a byte offset, held within the text: a negative position gives 0
// and one past the end gives the byte size. Insert, Remove and SubString rely on this to stay in
// range.
size_t VelUnicodeString::ByteOffset(int position) const {
  if (position <= 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_bytes.data());
  size_t n = _bytes.size();
  size_t i = 0;
  for (int c = 0; i < n && c < position; ++c) {
    size_t len = p[i] < 0x80 ? 1 : SequenceLength(p + i, n - i);
    i += len ? len : 1;
  }
  return i;
}

int VelUnicodeString::CharPosition(size_t offset) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_bytes.data());
  size_t n = _bytes.size() < offset ? _bytes.size() : offset;
  int count = 0;
  for (size_t i = 0; i < n; ++count) {
    // The length is measured against the whole text, not the offset, so a character that the
    // offset cuts through still counts as one.
    size_t len = p[i] < 0x80 ? 1 : SequenceLength(p + i, _bytes.size() - i);
    i += len ? len : 1;
  }
  return count;
}

// Positions in and out are characters, while the search itself runs on bytes. Mode 1 finds the
// first match at or after start; any other mode finds the last match that begins at or before
// start. No match gives -1.
int VelUnicodeString::SearchSubString(const VelUnicodeString& sub, int start, int mode) const {
  if (start < 0) start = 0;
  size_t from = ByteOffset(start);
  size_t at;
  if (mode == 1) {
    at = _bytes.find(sub._bytes, from);
  } else {
    at = _bytes.rfind(sub._bytes, from);
  }
  if (at == std::string::npos) return -1;
  return CharPosition(at);
}

// Replaces the first match only and returns 0, or -1 when nothing was replaced. An empty old text
// is refused, as find() would match it at offset 0.
int VelUnicodeString::ReplaceSubString(const VelUnicodeString& old,
                                       const VelUnicodeString& replacement) {
  if (old._bytes.empty()) return -1;
  size_t at = _bytes.find(old._bytes);
  if (at == std::string::npos) return -1;
  _bytes.replace(at, old._bytes.size(), replacement._bytes);
  return 0;
}

// A position past the end appends, and a negative one inserts at the front.
void VelUnicodeString::Insert(int position, const VelUnicodeString& text) {
  _bytes.insert(ByteOffset(position), text._bytes);
}

void VelUnicodeString::Remove(int start, int length) {
  if (length <= 0) return;
  size_t from = ByteOffset(start);
  // Both ends are found before the erase, while the offsets still describe the unchanged text. A
  // range that runs past the end removes just what is there.
  size_t to = ByteOffset(start + length);
  _bytes.erase(from, to - from);
}

// A negative length means up to the end. A negative start still counts towards the range:
// SubString(-2, 5) ends at position 3 and returns the first three characters.
VelUnicodeString VelUnicodeString::SubString(int start, int length) const {
  size_t from = ByteOffset(start);
  size_t to = length < 0 ? _bytes.size() : ByteOffset(start + length);
  if (to < from) to = from;
  return VelUnicodeString(_bytes.substr(from, to - from));
}
