// An output stream that accepts everything and keeps nothing: the query
// side of a tube whose queries must go nowhere.
#ifndef VelOmyOutputStreamReplay_h
#define VelOmyOutputStreamReplay_h

#include "VelIComSidlOutputStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyOutputStreamReplay : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  VelOmyOutputStreamReplay();
  // A copy is a new object with its own single reference.
  VelOmyOutputStreamReplay(const VelOmyOutputStreamReplay& other);
  // Leaves the object as it is: its state and references are its own.
  VelOmyOutputStreamReplay& operator=(const VelOmyOutputStreamReplay& other);
  ~VelOmyOutputStreamReplay() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;
};

#endif
