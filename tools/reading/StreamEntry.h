// One stream of a recording's "Messages" storage as its name tells it: a
// side of an exchange (its processor class, index and type), a log-info
// stream, or a stream whose name is neither. The stored name is kept as it
// is: a stream always opens by it, also when it is not the form the
// library writes ("7_P_Input" for "0007_P_Input").
#ifndef StreamEntry_h
#define StreamEntry_h

#include <cstdint>
#include <string>
#include <vector>

enum class StreamKind { Query, Answer, CallStack, LogInfo, Other };

struct StreamEntry {
  std::string name;  // as stored
  StreamKind kind = StreamKind::Other;
  // For Query, Answer and CallStack:
  std::string processorClass;
  int index = -1;         // -1 for names without an index ("LogoutProcessor_Input")
  bool hasIndex = false;  // whether the name carries an index part
  bool canonical = false; // the name is exactly what the library writes for these values
  uint64_t size = 0;      // bytes, as the storage lists them

  bool IsMessage() const {
    return kind == StreamKind::Query || kind == StreamKind::Answer || kind == StreamKind::CallStack;
  }
  // The name without its type part ("0007_P_"): the two sides of one
  // exchange share it. Empty for streams that are not message streams.
  std::string ExchangeKey() const;
};

// Reads a stored stream name.
StreamEntry ClassifyStreamName(const std::string& name, uint64_t size);

// Entries in the order people read an exchange, as they are listed: the
// storage lists a stream in the order it was made, and the recorder makes
// an exchange's answer ("..._Input") before its query ("..._Output"). An
// answer is held until the next entry: when that is its own query, the
// query comes first. One entry at most is held, whatever the length of the
// list.
class QueryFirstOrder {
 public:
  // Takes the next entry listed; appends to `ready` those to show now.
  void Feed(StreamEntry entry, std::vector<StreamEntry>& ready);
  // At the end of the list: the entry still held.
  void Finish(std::vector<StreamEntry>& ready);

 private:
  std::vector<StreamEntry> _held;  // none or one
};

// Whether `name` is a log-info stream name ("2024-03-05__14h07__09sec_audit.log").
bool IsLogInfoStreamName(const std::string& name);

// "query", "answer", "call stack", "log info", "other".
const char* StreamKindName(StreamKind kind);
// The type text of a message stream ("Output", "Input", "CallStack"), "-" otherwise.
const char* StreamTypeText(StreamKind kind);

#endif
