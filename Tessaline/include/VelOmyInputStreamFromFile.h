// An input stream over a text file: numbers are parsed from their decimal
// text, a string is one line of the file, and binary reads take the file's
// bytes as they are. It also tells how many bytes remain, so that a byte
// copy can move the whole file into an output stream.
#ifndef VelOmyInputStreamFromFile_h
#define VelOmyInputStreamFromFile_h

#include <cstdint>
#include <fstream>
#include <string>

#include "VelIComSidlInputStream.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyInputStreamFromFile : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  // Keeps the path; nothing is opened before BeginStream.
  explicit VelOmyInputStreamFromFile(const VelUnicodeString& path);
  ~VelOmyInputStreamFromFile() override;

  // Opens the file and measures it; E_FAIL when it cannot be opened.
  HRESULT BeginStream() override;
  // The bytes between the read position and the end of the file, at most
  // 0xFFFFFFFF (a file of 4 GiB or more answers that much while so many
  // remain); 0 when the stream has no valid position.
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  // The characters up to the next line feed, which is consumed and not kept;
  // a carriage return right before that line feed is dropped as well.
  HRESULT ReadString(VelUnicodeString& value) override;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  // Closes the file; the object can be begun again.
  HRESULT EndStream() override;

 private:
  // The result of the read just made, from the stream's state.
  HRESULT _ReadResult() const;
  void _Close();

  VelUnicodeString _Path;
  std::ifstream* _FileStream = nullptr;
  // Measured by BeginStream; held on 64 bits so that large files do not wrap.
  uint64_t _FileSize = 0;
  // The line being read, kept between calls so that its storage is reused.
  std::string _Line;
};

#endif
