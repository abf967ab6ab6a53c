// An input stream that reads back, item by item, the typed record
// (VelOmyEndianSafeStreamWithTypes) held in a storage stream. BeginStream
// starts at the record's first byte; EndStream answers S_FALSE when items
// were left unread. A second BeginStream while a record is open drops the
// open one and starts reading the record again from its start.
#ifndef VelOmyInputStreamFromEndianSafeStream_h
#define VelOmyInputStreamFromEndianSafeStream_h

#include <optional>

#include "VelIComSidlInputStream.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyStreamHandler.h"

class BRANNOCK_API VelOmyInputStreamFromEndianSafeStream : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  // Holds a reference on `stream`; a null one is reported and every
  // BeginStream then fails.
  explicit VelOmyInputStreamFromEndianSafeStream(VelOmyStreamHandler* stream);
  ~VelOmyInputStreamFromEndianSafeStream() override;

  HRESULT BeginStream() override;
  // Not offered: reported, 0.
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  HRESULT ReadString(VelUnicodeString& value) override;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  VelOmyStreamHandler* _Stream = nullptr;
  std::optional<VelOmyEndianSafeStreamWithTypes> _Typed;
};

#endif
