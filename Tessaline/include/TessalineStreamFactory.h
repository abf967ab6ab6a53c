// The static factory of the library's streams. Each function makes a new
// stream object and hands it out in a _var that holds the only reference.
// A null pointer argument is reported and gives a null _var.
#ifndef TessalineStreamFactory_h
#define TessalineStreamFactory_h

#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class VelOmyStreamHandler;

class BRANNOCK_API TessalineStreamFactory {
 public:
  // The factory holds nothing: assigning changes nothing.
  TessalineStreamFactory& operator=(const TessalineStreamFactory&) = default;

  // An output stream that records every item as one typed record into `stream`.
  static VelIComSidlOutputStream_var CreateOutputStreamToVelStream(VelOmyStreamHandler* stream);
  // An input stream that replays the typed record held in `stream`.
  static VelIComSidlInputStream_var CreateInputStreamFromVelStream(VelOmyStreamHandler* stream);
  // An input stream over the whole content of `stream`, read into memory.
  static VelIComSidlInputStream_var CreateStreamToBufferInputStream(VelOmyStreamHandler* stream);
  // An input stream over the text file at `path`.
  static VelIComSidlInputStream_var CreateInputStreamFromFile(const VelUnicodeString& path);
  // An output stream that traces every item as text into the file at `path`.
  static VelIComSidlOutputStream_var CreateOutputStreamToTextFile(const VelUnicodeString& path);
  // An input stream that reads `input` and copies every item read into `trace`.
  static VelIComSidlInputStream_var CreateInputStreamDuplicator(VelIComSidlInputStream* input,
                                                                VelIComSidlOutputStream* trace);
  // An output stream that writes to `main` and copies every accepted item into `trace`.
  static VelIComSidlOutputStream_var CreateOutputStreamDuplicator(VelIComSidlOutputStream* main,
                                                                  VelIComSidlOutputStream* trace);
  // An output stream that sends a query's session header to `session` and the rest to `quarn`.
  static VelIComSidlOutputStream_var CreateOutputStreamToExtractNorvSessionFromQuarn(
      VelIComSidlOutputStream* session, VelIComSidlOutputStream* quarn);
};

#endif
