// One entry of the audit and performance log and its one-line text form.
#include "VelOmyLogInfos.h"

#include <cstring>
#include <string>

// The constant texts, built when the library is loaded.
static const VelUnicodeString kThemeName("Them");
static const VelUnicodeString kTimeName("Time");
static const VelUnicodeString kOperationName("Operation");
static const char kTimeFormat[] = "%m.%d.%Y-%I:%M:%S %p";
static const char kNameValueSeparator = '=';
static const char kPairSeparator = ';';
static const char kLineEnd = '\n';

// Whether the text holds a CR or an LF (two memchr: find_first_of tests
// each character against the set one call at a time).
static bool HasLineBreak(const std::string& text) {
  return std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size());
}

// An item as it stands in the text: a line break would end the record's
// line early and make its rest read as another record.
static void AppendItem(std::string& text, const VelUnicodeString& item) {
  const std::string& bytes = item.GetUTF8();
  if (!HasLineBreak(bytes)) {
    text += bytes;
    return;
  }
  for (char c : bytes) {
    if (c == '\n')
      text += "\\n";
    else if (c == '\r')
      text += "\\r";
    else
      text += c;
  }
}

VelOmyLogInfos::VelOmyLogInfos(const char* theme, const char* operation,
                               VelListValVelUnicodeString& infos, VelTime* time) {
  const VelTime when = time ? *time : VelTime::GetCurrentLocalTime();
  _infos.Append(kThemeName);
  _infos.Append(VelUnicodeString(theme));
  _infos.Append(kTimeName);
  _infos.Append(when.ConvertToString(kTimeFormat, 0));
  _infos.Append(kOperationName);
  _infos.Append(VelUnicodeString(operation));
  for (int i = 1; i <= infos.Size(); ++i) _infos.Append(infos[i]);
}

VelOmyLogInfos::VelOmyLogInfos(VelListValVelUnicodeString& infos) : _infos(infos) {}

VelOmyLogInfos::VelOmyLogInfos(const VelUnicodeString& text) : _text(text) {}

VelUnicodeString VelOmyLogInfos::ConvertToString() const {
  if (_text.IsEmpty()) ComputeConvertToString();
  return _text;
}

VelListValVelUnicodeString VelOmyLogInfos::ExtractInfos() const {
  if (_infos.Size() == 0) ComputeExtractInfos();
  return _infos;
}

void VelOmyLogInfos::ComputeConvertToString() const {
  const int n = _infos.Size();
  if (n < 2) return;
  std::string text;
  for (int i = 1; i + 1 <= n; i += 2) {
    if (i > 1) text += kPairSeparator;
    AppendItem(text, _infos[i]);
    text += kNameValueSeparator;
    AppendItem(text, _infos[i + 1]);
  }
  text += kLineEnd;
  _text = VelUnicodeString(std::move(text));
}

void VelOmyLogInfos::ComputeExtractInfos() const {
  // The separators are ASCII, so the UTF-8 bytes can be cut at them.
  const std::string& text = _text.GetUTF8();
  size_t start = 0;
  for (;;) {
    const size_t equal = text.find(kNameValueSeparator, start);
    if (equal == std::string::npos) return;
    const std::string name = text.substr(start, equal - start);
    const size_t pair = text.find(kPairSeparator, equal + 1);
    size_t end = pair;
    if (pair == std::string::npos) {
      // Only the line feed that ends a line is left out: a text without one
      // keeps its last value whole.
      end = text.size();
      if (end > equal + 1 && text[end - 1] == kLineEnd) --end;
    }
    _infos.Append(VelUnicodeString(name));
    _infos.Append(VelUnicodeString(text.substr(equal + 1, end - equal - 1)));
    if (pair == std::string::npos) return;
    start = pair + 1;
  }
}
