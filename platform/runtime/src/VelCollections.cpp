// Lists, the tokenizer and the string dictionary.
#include <cstring>

#include "VelHashDico.h"
#include "VelListValVelUnicodeString.h"
#include "VelRuntimeReport.h"
#include "VelToken.h"

// Implements a list of strings, a tokenizer and a string-keyed dictionary over standard
// containers. List positions start at 1 and 0 means not found, while a bad index ends in a fatal
// report. The tokenizer keeps its place in the text, so successive calls walk through it and may
// each use other separators. The dictionary keeps its map and a separate list of keys in step, so
// that the order of first insertion is not lost.
static const char kReportFile[] = VEL_RUNTIME_SOURCE(VelCollections);

VelUnicodeString& VelListValVelUnicodeString::operator[](int position) {
  // VelFatalError aborts, so a bad position never reaches the vector; position 1 is _items[0].
  if (position < 1 || position > Size())
    VelFatalError("AssertionFailed:position in 1..Size()", nullptr, nullptr, nullptr, kReportFile,
                  __LINE__);
  return _items[position - 1];
}

const VelUnicodeString& VelListValVelUnicodeString::operator[](int position) const {
  if (position < 1 || position > Size())
    VelFatalError("AssertionFailed:position in 1..Size()", nullptr, nullptr, nullptr, kReportFile,
                  __LINE__);
  return _items[position - 1];
}

// The first of several equal values wins; the result fits operator[] unless it is 0.
int VelListValVelUnicodeString::Locate(const VelUnicodeString& value) const {
  for (size_t i = 0; i < _items.size(); ++i)
    if (_items[i] == value) return int(i) + 1;
  return 0;
}

// Returns 0 with a token and 1 at the end. Runs of separators count as one: "a,,b" with "," gives
// "a" (position 1), then "b" (position 4), then 1.
int VelToken::GetNextToken(const VelUnicodeString& separators, VelUnicodeString& token) {
  const std::string& text = _text.GetUTF8();
  const std::string& seps = separators.GetUTF8();
  size_t begin = text.find_first_not_of(seps, _position);
  if (begin == std::string::npos) {
    _position = text.size();
    token = VelUnicodeString();
    return 1;
  }
  size_t end = text.find_first_of(seps, begin);
  if (end == std::string::npos) end = text.size();
  token = VelUnicodeString(text.substr(begin, end - begin));
  _position = end;
  return 0;
}

// A token that is found has at least one character, so an empty result means the end of the text.
VelUnicodeString VelToken::GetNextToken(const VelUnicodeString& separators) {
  VelUnicodeString token;
  GetNextToken(separators, token);
  return token;
}

int VelHashDico::Insert(const VelUnicodeString& key, void* value) {
  auto result = _map.insert_or_assign(key.GetUTF8(), value);
  // A known key only gets its new value; it keeps its old place and appears once in _order.
  if (result.second) _order.push_back(key.GetUTF8());
  return result.second ? 1 : 0;
}

void* VelHashDico::Locate(const VelUnicodeString& key) const {
  auto it = _map.find(key.GetUTF8());
  return it == _map.end() ? nullptr : it->second;
}

int VelHashDico::Remove(const VelUnicodeString& key) {
  if (_map.erase(key.GetUTF8()) == 0) return 0;
  // The key occurs once in _order, so the search stops at the first match, before the erased
  // iterator could be used again.
  for (auto it = _order.begin(); it != _order.end(); ++it) {
    if (*it == key.GetUTF8()) {
      _order.erase(it);
      break;
    }
  }
  return 1;
}
