// One side of an exchange (its query or its answer record) read through
// once: size, items, how the record ended, whether the query was kept
// crunched or carries a scrambling key in its session header, and the
// start of its body for a preview. Each item can be handed on, with the
// secrets of the session header masked as every view masks them.
#ifndef ExchangeSide_h
#define ExchangeSide_h

#include <cstdint>
#include <functional>
#include <string>

#include "RecordReader.h"
#include "RecordingFile.h"
#include "StreamEntry.h"

struct SideFacts {
  bool opened = false;  // false: the stream is listed but does not open (reason says why)
  uint64_t bytes = 0;
  int items = 0;
  RecordEnding ending = RecordEnding::Open;
  std::string reason;   // what is wrong; "" for a sound record
  bool crunched = false;   // one binary item that starts with "Crunch!"
  bool scrambled = false;  // a "scrKey=" text in the session header
  std::string preview;     // the first text or binary of the body, at most kPreviewBytes (raw bytes)
  bool previewIsBinary = false;

  bool Sound() const { return opened && ending == RecordEnding::Sound; }
  static constexpr size_t kPreviewBytes = 80;
};

class ExchangeSide {
 public:
  // Of each string and binary, the bytes kept for the page (items tell their whole size).
  static constexpr size_t kKeptBytes = 4096;

  // Called for each item (masked) with whether it belongs to the session header.
  using Visitor = std::function<void(const RecordItem& item, bool header)>;

  static SideFacts Read(const RecordingFile& file, const StreamEntry& entry, bool showSecrets,
                        const Visitor& visit = nullptr);
};

#endif
