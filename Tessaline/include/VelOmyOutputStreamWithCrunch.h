// An output stream that condenses a query before it is recorded: it
// captures the query text (dropping the Norv session header) and, when the
// query ends, writes one single binary to its target: the UTF-8 of
// "Crunch!" followed by the query text.
#ifndef VelOmyOutputStreamWithCrunch_h
#define VelOmyOutputStreamWithCrunch_h

#include "PLMMaintenanceQuarnFromOutputStream.h"

class BRANNOCK_API VelOmyOutputStreamWithCrunch : public PLMMaintenanceQuarnFromOutputStream {
  VelDeclareClass;

 public:
  // Takes a reference on `target`; without one the query is captured and
  // nothing is written.
  explicit VelOmyOutputStreamWithCrunch(VelIComSidlOutputStream* target = nullptr);
  ~VelOmyOutputStreamWithCrunch() override;

  // "Crunch!" followed by the text captured so far.
  VelUnicodeString GetCrunchedData() const;
  // S_OK when `other` holds the same crunched data, S_FALSE when it differs;
  // a null `other` is reported and answered E_UNEXPECTED.
  HRESULT CompareCrunchedData(VelOmyOutputStreamWithCrunch* other) const;

 protected:
  HRESULT DoEndStream() override;

 private:
  VelIComSidlOutputStream_var _target;
};

#endif
