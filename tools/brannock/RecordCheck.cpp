// Whole-record checks for the listings.
#include "RecordCheck.h"

RecordCheck RecordCheck::Of(VelOmyStreamHandler* stream) {
  RecordCheck check;
  RecordReader reader(stream);
  reader.KeepAtMost(0);
  RecordItem item;
  // The body is empty because only the reader's state after the last item matters; the fields are
  // copied from it below.
  while (reader.Next(item) == RecordReader::Step::Item) {
  }
  check.items = reader.Items();
  check.ending = reader.Ending();
  check.reason = reader.Reason();
  check.mark = reader.Mark();
  return check;
}

const char* RecordCheck::StateText() const {
  switch (ending) {
    case RecordEnding::Sound: return "sound";
    case RecordEnding::BytesAfterEnd: return "bytes after end";
    case RecordEnding::NoEndTag: return "no end tag";
    // Takes each other ending, including Open, which a RecordCheck holds until Of has filled it.
    default: return "damaged";
  }
}
