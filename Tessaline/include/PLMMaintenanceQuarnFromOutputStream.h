// An output stream that keeps only the text of the query written to it: it
// drops the Norv session header and joins the binaries that follow it,
// decoded from UTF-8, into one string. Two captures can be compared, or the
// text taken out.
#ifndef PLMMaintenanceQuarnFromOutputStream_h
#define PLMMaintenanceQuarnFromOutputStream_h

#include "VelOmyOutputStreamNorvSessionQuarnDetector.h"

class BRANNOCK_API PLMMaintenanceQuarnFromOutputStream : public VelOmyOutputStreamNorvSessionQuarnDetector {
  VelDeclareClass;

 public:
  PLMMaintenanceQuarnFromOutputStream();
  ~PLMMaintenanceQuarnFromOutputStream() override;

  // Forgets the captured text and makes the object ready for another stream.
  void InitQuarnAcquisition();
  // S_OK when both captures are complete and hold the same text, S_FALSE
  // when they differ, E_FAIL when `other` is null or a capture is not complete.
  HRESULT HasSameQuarn(const PLMMaintenanceQuarnFromOutputStream* other) const;
  // A copy of the text captured so far.
  VelUnicodeString ConvertToString() const;

 protected:
  HRESULT DoBeginStream() override;
  HRESULT DoWriteDouble(double value) override;
  HRESULT DoWriteInt(int value) override;
  HRESULT DoWriteString(const VelUnicodeString& value) override;
  HRESULT DoWriteBinary(const char* data, int length) override;
  HRESULT DoEndStream() override;

  // The captured text, for the streams built on this one.
  const VelUnicodeString& _Quarn() const { return _quarn; }

 private:
  enum : unsigned int {
    kIdle = 0,       // nothing captured yet, or reset
    kAcquiring = 1,  // between the stream's begin and end
    kAcquired = 2,   // the stream has ended
  };

  // Integers, strings and doubles are taken only inside the header.
  HRESULT _AcceptHeaderItem() const;

  unsigned int _acquisition;
  VelUnicodeString _quarn;
};

#endif
