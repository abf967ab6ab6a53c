// An output stream that records every item it receives as one typed record
// (VelOmyEndianSafeStreamWithTypes) into a storage stream. BeginStream opens
// a record at the start of the storage stream, EndStream (or the last
// release) closes it with the end tag. A second BeginStream while a record
// is open closes that record first and then starts the new one.
#ifndef VelOmyOutputStreamTraceAsEndianSafeStream_h
#define VelOmyOutputStreamTraceAsEndianSafeStream_h

#include <optional>

#include "VelIComSidlOutputStream.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyStreamHandler.h"

class BRANNOCK_API VelOmyOutputStreamTraceAsEndianSafeStream : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  // Holds a reference on `stream`; a null one is reported and every
  // BeginStream then fails.
  explicit VelOmyOutputStreamTraceAsEndianSafeStream(VelOmyStreamHandler* stream);
  ~VelOmyOutputStreamTraceAsEndianSafeStream() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

 private:
  VelOmyStreamHandler* _Stream = nullptr;
  // The open record, kept in place (no allocation per record).
  std::optional<VelOmyEndianSafeStreamWithTypes> _Typed;
};

#endif
