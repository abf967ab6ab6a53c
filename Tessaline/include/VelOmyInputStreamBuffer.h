// An input stream over the whole content of one storage stream, read into
// memory once when the object is made. ReadBinary hands the stored bytes
// out as they are; ReadInt takes 4 bytes and ReadString a 16-bit byte count
// and that many bytes of UTF-8, both in this machine's byte order, so that a
// reader can parse a stored typed record item by item through it. Doubles
// are not offered. Later changes to the storage stream are not seen.
#ifndef VelOmyInputStreamBuffer_h
#define VelOmyInputStreamBuffer_h

#include <cstdint>

#include "VelIComSidlInputStream.h"
#include "VelOmyStreamHandler.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyInputStreamBuffer : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  // Copies the content of `iInput` (a fatal report when it is null) and
  // leaves the storage stream positioned at its start.
  explicit VelOmyInputStreamBuffer(VelOmyStreamHandler* iInput);
  ~VelOmyInputStreamBuffer() override;

  // Starts the data over.
  HRESULT BeginStream() override;
  // Not offered: reported, 0.
  unsigned int GetAvailableBytes() override;
  // Not offered: E_NOTIMPL.
  HRESULT ReadDouble(double& value) override;
  // 4 bytes; E_FAIL when fewer remain (they are consumed all the same).
  HRESULT ReadInt(int& value) override;
  // A 16-bit count and that many bytes, both read with ReadBinary; E_FAIL
  // when fewer remain than announced (those left are consumed all the same).
  HRESULT ReadString(VelUnicodeString& value) override;
  // Up to `capacity` bytes; S_FALSE with the read that delivers the last byte
  // and with every read after it.
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  const char* _ReadBase = nullptr;
  char* _Buffer = nullptr;
  uint64_t _Length = 0;
  uint64_t _Position = 0;
};

#endif
