/*
 * Stands in for a real output stream: each stream call becomes a text line in calls, and a write
 * with content is also kept in items. The Write methods build an item and pass it to Keep, which
 * stores it; Record then logs the line and picks the answer. Answers must be set before the calls
 * they are meant for.
 */
#include "VelTestOutput.h"

#include <algorithm>
#include <charconv>

VelImplementClass(VelTestOutput, 1, VelIComSidlOutputStream::MetaObject(), "Velnull", "Tests",
                  sizeof(VelTestOutput))
VelAddBOARow(VelIComSidlOutputStream, VelTestOutput);

VelTestOutput::VelTestOutput() { ++alive; }
VelTestOutput::~VelTestOutput() { --alive; }

std::string VelTestOutput::LineOf(const VelComSidlItem& item) {
  switch (item.kind) {
    case VelComSidlDoubleItem: {
      char text[40];
      char* end = std::to_chars(text, text + sizeof text, item.doubleValue).ptr;  // shortest exact form
      return "double " + std::string(text, end);
    }
    case VelComSidlIntItem:
      return "int " + std::to_string(item.intValue);
    case VelComSidlStringItem:
      return "string " + item.bytes;
    case VelComSidlBinaryItem:
      if (item.bytes.empty()) return "binary 0";
      return "binary " + std::to_string(item.bytes.size()) + " " + item.bytes;
  }
  return "unknown item";
}

HRESULT VelTestOutput::BeginStream() { return Record("begin", "begin"); }

HRESULT VelTestOutput::WriteDouble(double value) { return Keep("double", VelComSidlItem::Double(value)); }

HRESULT VelTestOutput::WriteInt(int value) { return Keep("int", VelComSidlItem::Int(value)); }

HRESULT VelTestOutput::WriteString(const VelUnicodeString& value) {
  return Keep("string", VelComSidlItem::String(value.GetUTF8()));
}

HRESULT VelTestOutput::WriteBinary(const char* data, int length) {
  lastBinary = data;
  // A zero or negative length, or null data, is logged with the length as given and leaves items
  // unchanged.
  if (length <= 0 || !data) return Record("binary", "binary " + std::to_string(length));
  return Keep("binary", VelComSidlItem::Binary(std::string(data, size_t(length))));
}

HRESULT VelTestOutput::EndStream() { return Record("end", "end"); }

int VelTestOutput::Count(const std::string& line) const {
  return int(std::count(calls.begin(), calls.end(), line));
}

HRESULT VelTestOutput::Keep(const std::string& kind, VelComSidlItem item) {
  // The line is built first, because the move on the next line may empty the item.
  const std::string line = LineOf(item);
  items.push_back(std::move(item));
  return Record(kind, line);
}

HRESULT VelTestOutput::Record(const std::string& kind, const std::string& line) {
  // Taken before the push, so the first call is 0. An answer set by position wins over one set by
  // kind.
  const int index = int(calls.size());
  calls.push_back(line);
  if (index == _answerAt) return _answerAtResult;
  auto found = _answerOn.find(kind);
  if (found != _answerOn.end()) return found->second;
  return S_OK;
}
