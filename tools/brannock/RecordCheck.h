// Reads one stream of a recording as a record to its end and tells how it
// ended: its items, the problem found (damage, no end tag, bytes after the
// end tag), in the short words the listings use.
#ifndef RecordCheck_h
#define RecordCheck_h

#include <string>

#include "RecordReader.h"

struct RecordCheck {
  int items = 0;
  RecordEnding ending = RecordEnding::Open;
  std::string reason;  // "" when sound
  char mark = 0;

  // Reads `stream` through.
  static RecordCheck Of(VelOmyStreamHandler* stream);
  bool Sound() const { return ending == RecordEnding::Sound; }
  // "sound", "damaged", "no end tag", "bytes after end".
  const char* StateText() const;
};

#endif
