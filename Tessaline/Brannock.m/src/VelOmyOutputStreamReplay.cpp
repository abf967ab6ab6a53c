// The sink output stream: every operation succeeds and nothing is kept.
#include "VelOmyOutputStreamReplay.h"

// Accepts stream calls in any order and answers each with S_OK, without looking at its arguments
// or passing anything on. A caller that needs an output stream can therefore run its full sequence
// of writes with no effect.
VelImplementClass(VelOmyOutputStreamReplay, 1, VelIComSidlOutputStream::MetaObject(), "VelNull",
                  "Tessaline", sizeof(VelOmyOutputStreamReplay));
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamReplay);

VelOmyOutputStreamReplay::VelOmyOutputStreamReplay() = default;

// The reference count is the object's own, never copied.
VelOmyOutputStreamReplay::VelOmyOutputStreamReplay(const VelOmyOutputStreamReplay&)
    : VelIComSidlOutputStream() {}

VelOmyOutputStreamReplay& VelOmyOutputStreamReplay::operator=(const VelOmyOutputStreamReplay&) {
  // There is nothing to take over from the source, so self-assignment needs no test.
  return *this;
}

VelOmyOutputStreamReplay::~VelOmyOutputStreamReplay() = default;

HRESULT VelOmyOutputStreamReplay::BeginStream() { return S_OK; }
HRESULT VelOmyOutputStreamReplay::WriteDouble(double) { return S_OK; }
HRESULT VelOmyOutputStreamReplay::WriteInt(int) { return S_OK; }
HRESULT VelOmyOutputStreamReplay::WriteString(const VelUnicodeString&) { return S_OK; }
// The pointer is never read, so even null data or a negative length succeeds.
HRESULT VelOmyOutputStreamReplay::WriteBinary(const char*, int) { return S_OK; }
HRESULT VelOmyOutputStreamReplay::EndStream() { return S_OK; }
