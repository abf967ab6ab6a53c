#include "VelTestOutput.h"

#include <algorithm>
#include <charconv>

VelImplementClass(VelTestOutput, 1, VelIComSidlOutputStream::MetaObject(), "Velnull", "Tests",
                  sizeof(VelTestOutput))
VelAddBOARow(VelIComSidlOutputStream, VelTestOutput);

VelTestOutput::VelTestOutput() { ++alive; }
VelTestOutput::~VelTestOutput() { --alive; }

HRESULT VelTestOutput::BeginStream() { return Record("begin", "begin"); }

HRESULT VelTestOutput::WriteDouble(double value) {
  items.push_back(VelComSidlItem::Double(value));
  char text[40];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;  // the shortest exact form
  return Record("double", "double " + std::string(text, end));
}

HRESULT VelTestOutput::WriteInt(int value) {
  items.push_back(VelComSidlItem::Int(value));
  return Record("int", "int " + std::to_string(value));
}

HRESULT VelTestOutput::WriteString(const VelUnicodeString& value) {
  items.push_back(VelComSidlItem::String(value.GetUTF8()));
  return Record("string", "string " + value.GetUTF8());
}

HRESULT VelTestOutput::WriteBinary(const char* data, int length) {
  lastBinary = data;
  std::string bytes = data && length > 0 ? std::string(data, size_t(length)) : std::string();
  if (!bytes.empty()) items.push_back(VelComSidlItem::Binary(bytes));
  std::string line = "binary " + std::to_string(length);
  if (!bytes.empty()) line += " " + bytes;
  return Record("binary", line);
}

HRESULT VelTestOutput::EndStream() { return Record("end", "end"); }

int VelTestOutput::Count(const std::string& line) const {
  return int(std::count(calls.begin(), calls.end(), line));
}

HRESULT VelTestOutput::Record(const std::string& kind, const std::string& line) {
  const int index = int(calls.size());
  calls.push_back(line);
  if (index == _failAt) return _failAtResult;
  auto found = _failOn.find(kind);
  if (found != _failOn.end()) return found->second;
  return _failEvery;
}
