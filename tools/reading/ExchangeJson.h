// One exchange of a recording as one line of JSON (JSON Lines), for
// analytical engines that read such lines as a table (docs/export-format.md
// gives every field):
//
//   {"format":1,"recording":"a.vst","exchange":"0007_P","processor":"P",
//    "index":7,"start_us":null,"duration_us":null,
//    "query":[{"kind":"int","value":1},...],"query_bytes":52,
//    "query_items":5,"query_state":"sound",
//    "answer":[...],"answer_bytes":27,"answer_items":4,"answer_state":"sound"}
//
// A side that was not recorded is null with null sizes; a record that is
// not sound gives its items up to the problem, its state ("damaged", "no
// end tag", "bytes after end") and "<side>_problem"; a stream that does
// not open gives "<side>_state":"damaged" and its reason. A call stack,
// when there is one, comes as "call_stack" the same way. Secrets of session
// headers are masked unless asked for, as in every view.
#ifndef ExchangeJson_h
#define ExchangeJson_h

#include <functional>
#include <string>
#include <string_view>

#include "ExchangeIndex.h"
#include "RecordingFile.h"

class ExchangeJson {
 public:
  using Sink = std::function<bool(std::string_view)>;
  // Writes the line of `exchange` piece by piece (an item at a time).
  // False when the sink refused a piece. `damaged` counts the sides that
  // do not open.
  static bool Write(const RecordingFile& file, const std::string& recording, const Exchange& exchange,
                    bool showSecrets, const Sink& sink, uint64_t* damaged);
};

#endif
