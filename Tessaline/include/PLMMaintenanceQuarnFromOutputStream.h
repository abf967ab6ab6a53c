// An output stream that keeps only the text of the query written to it: it
// drops the Norv session header and joins the binaries that follow it,
// decoded from UTF-8, into one string. Two captures can be compared, or the
// text taken out.
#ifndef PLMMaintenanceQuarnFromOutputStream_h
#define PLMMaintenanceQuarnFromOutputStream_h

#include <cstddef>
#include <string>
#include <string_view>

#include "VelOmyOutputStreamNorvSessionQuarnDetector.h"

class BRANNOCK_API PLMMaintenanceQuarnFromOutputStream
    : public VelOmyOutputStreamNorvSessionQuarnDetector {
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

  // For a stream that hands the text on behind a mark of its own: the text
  // is captured right after `mark`, in one buffer, so that mark and text go
  // on together without another copy of the text.
  explicit PLMMaintenanceQuarnFromOutputStream(const char* mark);
  // The mark followed by the text captured so far (UTF-8).
  std::string_view _MarkedQuarn() const { return _buffer; }
  // The text captured so far (UTF-8).
  std::string_view _Quarn() const { return std::string_view(_buffer).substr(_markLength); }

 private:
  enum : unsigned int {
    kIdle = 0,       // nothing captured yet, or reset
    kAcquiring = 1,  // between the stream's begin and end
    kAcquired = 2,   // the stream has ended
  };

  // Integers, strings and doubles are taken only inside the header.
  HRESULT _AcceptHeaderItem() const;

  unsigned int _acquisition;
  size_t _markLength;   // bytes of the mark at the start of _buffer
  std::string _buffer;  // the mark, then the captured text
};

#endif
