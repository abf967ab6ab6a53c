// Classification of stored stream names.
#include "StreamEntry.h"


#include "PLMMaintenanceMessageStreamId.h"
#include "ReportTrap.h"

std::string StreamEntry::ExchangeKey() const {
  if (!IsMessage()) return std::string();
  const std::string type = StreamTypeText(kind);
  // "0007_P_Input" loses the five letters of "Input" and gives "0007_P_". ClassifyStreamName gives
  // a message kind only to names longer than their type text.
  return name.substr(0, name.size() - type.size());
}

void QueryFirstOrder::Feed(StreamEntry entry, std::vector<StreamEntry>& ready) {
  if (!_held.empty()) {
    // The key is compared before either entry is moved from, as a moved string no longer holds a
    // dependable name.
    const bool itsQuery = entry.kind == StreamKind::Query && entry.ExchangeKey() == _held.front().ExchangeKey();
    if (itsQuery) {
      ready.push_back(std::move(entry));
      ready.push_back(std::move(_held.front()));
      _held.clear();
      return;
    }
    // The held answer has no query next to it, so it leaves first and the listed order stands. The
    // new entry may then be held in its turn, as when two answers follow each other.
    ready.push_back(std::move(_held.front()));
    _held.clear();
  }
  if (entry.kind == StreamKind::Answer) _held.push_back(std::move(entry));
  else ready.push_back(std::move(entry));
}

void QueryFirstOrder::Finish(std::vector<StreamEntry>& ready) {
  for (StreamEntry& entry : _held) ready.push_back(std::move(entry));
  _held.clear();
}

bool IsLogInfoStreamName(const std::string& name) {
  // "%Y-%m-%d__%Hh%M__%Ssec_audit.log"; 'D' a digit, other characters as they are.
  static const std::string pattern = "DDDD-DD-DD__DDhDD__DDsec_audit.log";
  // Equal lengths let one index serve both strings below. Only digits are checked, not ranges, so
  // a month of 99 passes.
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] == 'D') {
      if (name[i] < '0' || name[i] > '9') return false;
    } else if (name[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

StreamEntry ClassifyStreamName(const std::string& name, uint64_t size) {
  StreamEntry entry;
  entry.name = name;
  entry.size = size;
  if (IsLogInfoStreamName(name)) {
    entry.kind = StreamKind::LogInfo;
    return entry;
  }
  // A name made by others may hold anything: the parse must not report.
  ReportTrap quiet;
  PLMMaintenanceMessageStreamId id;
  // A name that does not parse keeps its name and size and stays Other.
  if (id.BuildFromString(VelUnicodeString(name)) != S_OK) return entry;
  const std::string processor = id.GetMessageProcessorClass().GetUTF8();
  const std::string type = ConvertMessageTypeToString(id.GetMessageType()).GetUTF8();
  // Both sides of an exchange share the name up to the type: only names
  // that end with "_" and the type text can be paired.
  if (name.size() <= type.size() + 1 || name.compare(name.size() - type.size(), type.size(), type) != 0 ||
      name[name.size() - type.size() - 1] != '_')
    return entry;
  // The names cross over: an output message is the query and an input message the answer.
  switch (id.GetMessageType()) {
    case PLMMaintenanceOutputMessage: entry.kind = StreamKind::Query; break;
    case PLMMaintenanceInputMessage: entry.kind = StreamKind::Answer; break;
    case PLMMaintenanceCallStackMessage: entry.kind = StreamKind::CallStack; break;
  }
  entry.processorClass = processor;
  entry.index = id.GetMessageIndex();
  // "LogoutProcessor_Input" starts with its processor class and "_", so it has no index;
  // "0007_P_Input" does not start with "P_", so it has one.
  entry.hasIndex = name.compare(0, processor.size() + 1, processor + "_") != 0;
  // Writing the parsed values back shows whether the stored form is the library's own: "7_P_Input"
  // comes back as "0007_P_Input" and is not canonical.
  entry.canonical = id.ConvertToString().GetUTF8() == name;
  return entry;
}

const char* StreamKindName(StreamKind kind) {
  switch (kind) {
    case StreamKind::Query: return "query";
    case StreamKind::Answer: return "answer";
    case StreamKind::CallStack: return "call stack";
    case StreamKind::LogInfo: return "log info";
    case StreamKind::Other: return "other";
  }
  return "other";
}

const char* StreamTypeText(StreamKind kind) {
  switch (kind) {
    case StreamKind::Query: return "Output";
    case StreamKind::Answer: return "Input";
    case StreamKind::CallStack: return "CallStack";
    default: return "-";
  }
}
