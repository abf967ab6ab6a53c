// One stream of a recording as one line of JSON (JSON Lines), and back.
//
//   {"format":1,"recording":"a.vst","name":"0003_P_Output","kind":"query","processor":"P","index":3,
//    "type":"Output","mark":"L","items":[{"kind":"int","value":-5},
//    {"kind":"double","value":1.5},{"kind":"string","value":"abc"},
//    {"kind":"binary","value":"AWhp"}]}
//
// Binaries are base64; doubles are written so that they read back bit for
// bit, NaN and the infinities as the texts "NaN", "Infinity", "-Infinity"
// (a NaN with its bits, "bits":"7ff8000000000000"); a string that is not
// valid UTF-8 carries "base64" in place of "value". A stream that is not a
// sound typed record (a log-info stream, a damaged record) carries its raw
// bytes ("bytes", base64) and, for a record, the "problem" found in it. A
// line whose secrets were masked says "masked":true. A stream that does not
// open at all carries "damaged" and the reason in place of its content.
#ifndef StreamJson_h
#define StreamJson_h

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "RecordItem.h"
#include "StreamEntry.h"
#include "VelOmyStreamHandler.h"

// A stream read back from a line.
struct ImportedStream {
  std::string name;
  bool raw = false;   // `bytes` hold the whole stream
  std::string bytes;
  char mark = 'L';
  std::vector<RecordItem> items;
};

class StreamJson {
 public:
  // Writes the line (with its line feed) of `entry`, read from `stream`,
  // to `sink` piece by piece, so that a stream costs one item beside the
  // stream itself. The secrets of session headers are masked unless
  // `showSecrets`. False when the sink refused a piece.
  using Sink = std::function<bool(std::string_view)>;
  // With a `recording`, the line names it ("recording" after "format").
  static bool Write(const StreamEntry& entry, VelOmyStreamHandler* stream, bool showSecrets, const Sink& sink,
                    const std::string& recording = std::string());
  // The line of a stream that does not open: its name and "damaged" with the reason.
  static std::string DamagedLine(const StreamEntry& entry, const std::string& recording, const std::string& reason);
  // The same line as one string.
  static std::string Line(const StreamEntry& entry, VelOmyStreamHandler* stream, bool showSecrets);
  // The JSON of one item, as in a line.
  static std::string ItemJson(const RecordItem& item);
  // Reads a line; false with `reason` for anything that is not a stream
  // object of the form above.
  static bool Parse(const std::string& line, ImportedStream& stream, std::string* reason);
};

#endif
