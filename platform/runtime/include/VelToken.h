// A tokenizer: hands out, one after the other, the parts of a text that lie
// between separator characters. Adjacent separators, and separators at
// either end, give no empty part.
#ifndef VelToken_h
#define VelToken_h

#include "VelExport.h"
#include "VelUnicodeString.h"

class VEL_RUNTIME_API VelToken {
 public:
  // A tokenizer over a copy of `text`, at its start.
  explicit VelToken(const VelUnicodeString& text) : _text(text) {}
  // The next part before any character of `separators`; an empty text when
  // no part is left (HasMoreTokens then answers false).
  VelUnicodeString GetNextToken(const VelUnicodeString& separators);
  // 0 with the next part in `token`, non-zero when no part is left.
  int GetNextToken(const VelUnicodeString& separators, VelUnicodeString& token);

 private:
  VelUnicodeString _text;
  size_t _position = 0;  // byte offset of what has not been read
};

#endif
