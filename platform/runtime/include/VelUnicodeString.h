// The platform's text: UTF-8 inside. Text built from 8-bit characters keeps
// its bytes as they are; the length in characters counts the code points of
// valid UTF-8 and each other byte as one character. Positions count
// characters from 0.
#ifndef VelUnicodeString_h
#define VelUnicodeString_h

#include <cstddef>
#include <string>
#include <string_view>

#include "VelExport.h"
#include "VelResult.h"

class VEL_RUNTIME_API VelUnicodeString {
 public:
  VelUnicodeString() = default;
  // Each of these constructors copies the text, as UTF-8 bytes (a null pointer is the empty text; a
  // length counts bytes).
  VelUnicodeString(const char* text) : _bytes(text ? text : "") {}
  VelUnicodeString(const char* text, size_t length) : _bytes(text ? std::string(text, length) : std::string()) {}
  VelUnicodeString(const std::string& text) : _bytes(text) {}
  VelUnicodeString(std::string&& text) : _bytes(std::move(text)) {}
  VelUnicodeString(std::string_view text) : _bytes(text) {}

  // Sets the text from `length` bytes of UTF-8 (up to a zero byte when
  // length is npos). Answers S_OK; bytes that are not valid UTF-8 are kept.
  HRESULT BuildFromUTF8(const char* utf8, size_t length = std::string::npos);
  // Sets the text from UTF-16 (up to a zero when length is npos).
  HRESULT BuildFromChar16(const char16_t* text, size_t length = std::string::npos);
  // Sets the text to a number formatted with a printf conversion.
  void BuildFromNum(int value, const char* format = "%d");
  void BuildFromNum(unsigned int value, const char* format = "%u");
  void BuildFromNum(long value, const char* format = "%ld");
  void BuildFromNum(double value, const char* format = "%g");

  // The text as 8-bit characters (its bytes, zero-terminated).
  const char* ConvertToChar() const { return _bytes.c_str(); }
  // The UTF-8 bytes, zero-terminated, valid until the text changes or goes.
  const char* CastToCharPtr() const { return _bytes.c_str(); }
  // Copies the UTF-8 bytes into `buffer` (no terminator) and gives their
  // number; a buffer of four bytes per character always suffices.
  HRESULT ConvertToUTF8(char* buffer, size_t* size) const;
  // The UTF-8 bytes themselves.
  const std::string& GetUTF8() const { return _bytes; }
  // The text as UTF-16; a byte that is not valid UTF-8 becomes U+FFFD.
  std::u16string ConvertToChar16() const;
  // Reads numbers with a scanf conversion; answers how many were converted.
  int ConvertToNum(int* value, const char* format = "%d") const;
  int ConvertToNum(unsigned int* value, const char* format = "%u") const;
  int ConvertToNum(long* value, const char* format = "%ld") const;
  int ConvertToNum(double* value, const char* format = "%lf") const;

  // The number of characters (UTF-8 sequences).
  int GetLengthInChar() const;
  // The number of bytes.
  size_t GetLengthInByte() const { return _bytes.size(); }
  // True for the empty text.
  bool IsEmpty() const { return _bytes.empty(); }

  // Position of the first occurrence of `sub` at or after `start` (mode 1,
  // forward), or of the last one starting at or before `start` (mode 0,
  // backward); -1 when there is none.
  int SearchSubString(const VelUnicodeString& sub, int start = 0, int mode = 1) const;
  // Replaces the first occurrence of `old`; 0 when it replaced, -1 when
  // `old` is not in the text (or is empty).
  int ReplaceSubString(const VelUnicodeString& old, const VelUnicodeString& replacement);
  // Inserts `text` before character `position` (clamped to the length).
  void Insert(int position, const VelUnicodeString& text);
  // Removes `length` characters from `start` (clamped to the text).
  void Remove(int start, int length);
  // `length` characters from `start` (clamped); the rest when length < 0.
  VelUnicodeString SubString(int start, int length = -1) const;

  // Appends `other`.
  VelUnicodeString& operator+=(const VelUnicodeString& other) {
    _bytes += other._bytes;
    return *this;
  }
  // Appends the zero-terminated UTF-8 `text` (null appends nothing).
  VelUnicodeString& operator+=(const char* text) {
    if (text) _bytes += text;
    return *this;
  }
  // Each answers the two texts one after the other.
  friend VelUnicodeString operator+(VelUnicodeString a, const VelUnicodeString& b) {
    a += b;
    return a;
  }
  friend VelUnicodeString operator+(VelUnicodeString a, const char* b) {
    a += b;
    return a;
  }
  friend VelUnicodeString operator+(const char* a, const VelUnicodeString& b) {
    VelUnicodeString r(a);
    r += b;
    return r;
  }
  // Each compares the bytes of the two texts (a null pointer is the empty text).
  bool operator==(const VelUnicodeString& other) const { return _bytes == other._bytes; }
  bool operator!=(const VelUnicodeString& other) const { return _bytes != other._bytes; }
  bool operator<(const VelUnicodeString& other) const { return _bytes < other._bytes; }
  bool operator==(const char* text) const { return _bytes == (text ? text : ""); }
  bool operator!=(const char* text) const { return !(*this == text); }

 private:
  // Byte offset of character `position` (the byte length when past the end).
  size_t ByteOffset(int position) const;
  // Character position of byte offset `offset`.
  int CharPosition(size_t offset) const;

  std::string _bytes;
};

#endif
