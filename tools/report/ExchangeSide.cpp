// Reading one side of an exchange.
#include "ExchangeSide.h"

#include "SessionHeaderWatch.h"

// Reads the record once from start to end, whether or not a visitor is given, because the facts
// depend on the whole of it.
SideFacts ExchangeSide::Read(const RecordingFile& file, const StreamEntry& entry, bool showSecrets,
                             const Visitor& visit) {
  SideFacts facts;
  std::string reason;
  VelOmyStreamHandler* stream = file.OpenStream(entry.name, &reason);
  if (!stream) {
    facts.ending = RecordEnding::Damaged;
    facts.reason = "the stream cannot be opened: " + reason;
    return facts;
  }
  facts.opened = true;
  RecordReader reader(stream);
  // Gives up the reference that OpenStream handed out. The reader goes on using the stream, so it
  // has to hold one of its own.
  stream->Release();
  // The page shows the start of long values only: a huge binary costs no copy.
  reader.KeepAtMost(kKeptBytes);
  facts.bytes = reader.Size();
  SessionHeaderWatch header(showSecrets);
  static const std::string kCrunch = "Crunch!";
  static const std::string kKey = "scrKey=";
  bool firstIsCrunch = false;
  bool previewTaken = false;
  RecordItem item;
  while (reader.Next(item) == RecordReader::Step::Item) {
    // Feed has to come before every other use of the item: the visitor must see it masked, and the
    // tests below need to know whether it is still in the header.
    const bool inHeader = header.Feed(item);
    if (reader.Items() == 1)
      firstIsCrunch = item.kind == ItemKind::Binary && item.bytes.compare(0, kCrunch.size(), kCrunch) == 0;
    if (inHeader && item.kind == ItemKind::String && item.bytes.compare(0, kKey.size(), kKey) == 0)
      facts.scrambled = true;
    // The first text or binary of the body settles the preview even when it is empty; later items
    // do not replace it.
    if (!inHeader && !previewTaken && (item.kind == ItemKind::String || item.kind == ItemKind::Binary)) {
      previewTaken = true;
      facts.preview = item.bytes.substr(0, SideFacts::kPreviewBytes);
      facts.previewIsBinary = item.kind == ItemKind::Binary;
    }
    if (visit) visit(item, inHeader);
  }
  facts.items = reader.Items();
  facts.ending = reader.Ending();
  facts.reason = reader.Reason();
  // Decided after the loop, because a query that starts with the marker but has a second item does
  // not count as crunched.
  facts.crunched = entry.kind == StreamKind::Query && firstIsCrunch && facts.items == 1;
  return facts;
}
