// Reads a storage stream as lines of 8-bit text, one line per call, reading
// ahead in chunks of 255 bytes. A line is every byte up to and including the
// next line feed (a carriage return before it stays in the line); the last
// line may lack the line feed.
//
//   VelOmyStreamLineReader reader(handler);
//   VelUnicodeString line;
//   while (reader.ReadLine(line) == S_OK) { ...; line.BuildFromUTF8(nullptr); }
//
// The reader reads from the handler's current position and never seeks; after
// a ReadLine the handler stands at the end of the last chunk read.
#ifndef VelOmyStreamLineReader_h
#define VelOmyStreamLineReader_h

#include <cstdint>

#include "VelResult.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class VelOmyStreamHandler;

class BRANNOCK_API VelOmyStreamLineReader {
 public:
  // Takes a reference on `handler`; a null one is reported.
  explicit VelOmyStreamLineReader(VelOmyStreamHandler* handler);
  // A copy goes on reading exactly where `other` stands, on the same handler
  // (whose read position the two then share), with its own reference.
  VelOmyStreamLineReader(const VelOmyStreamLineReader& other);
  // Reads on where `other` stands, on its handler (a reference of its own; the one held before is
  // released).
  VelOmyStreamLineReader& operator=(const VelOmyStreamLineReader& other);
  ~VelOmyStreamLineReader();

  // Appends the next line to `line` (which is not emptied first). S_OK when a
  // line was appended, S_FALSE when nothing is left, or the failure code of
  // the handler's read (what was appended before it stays appended).
  HRESULT ReadLine(VelUnicodeString& line);

 private:
  static constexpr uint32_t kChunkSize = 255;

  // Makes sure the chunk holds unexamined bytes: S_OK, S_FALSE at the end.
  HRESULT ReadAChunk();
  // Reads the next chunk from the handler, whatever is left in this one.
  HRESULT _ReadNextChunk();

  VelOmyStreamHandler* _Handler = nullptr;
  char _Chunk[kChunkSize + 1];
  uint32_t _ChunkLength = 0;
  uint32_t _ChunkPosition = 0;
};

#endif
