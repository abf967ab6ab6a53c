// An output stream that traces every item written into a file, numbers as
// readable text and strings and binary blocks as their bytes:
//   WriteInt(7)          (7 as int)
//   WriteDouble(0.1)     (0.100000 as double)
//   WriteString("abc")   (3 as size)abc
//   WriteBinary("xy", 2) xy
// The pieces follow each other in call order with nothing between them.
#ifndef VelOmyOutputStreamTraceAsFile_h
#define VelOmyOutputStreamTraceAsFile_h

#include <cstdint>

#include "VelIComSidlOutputStream.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyOutputStreamTraceAsFile : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  // Keeps the path; nothing is opened or created before BeginStream.
  explicit VelOmyOutputStreamTraceAsFile(const VelUnicodeString& path);
  // Closes the file when BeginStream opened it and EndStream did not close it.
  ~VelOmyOutputStreamTraceAsFile() override;

  // Creates the file or empties it; answers the file layer's result.
  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  // Closes the file; answers the file layer's result.
  HRESULT EndStream() override;

 private:
  VelUnicodeString _Path;
  // The file layer's handle; 0 while no file is open, so that writes outside
  // BeginStream ... EndStream get the file layer's answer for a closed handle.
  uint32_t _FileHandle = 0;
};

#endif
