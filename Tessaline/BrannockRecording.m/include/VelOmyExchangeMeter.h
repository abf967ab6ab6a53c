// An output stream that counts the items and bytes of one side of an
// exchange and tells the exchange's audit record when the side begins and
// ends. It is the trace of the duplicators in front of a recorded tube, so
// it sees every item the client writes to the query or reads of the answer.
#ifndef VelOmyExchangeMeter_h
#define VelOmyExchangeMeter_h

#include <memory>

#include "BrannockRecordingExport.h"
#include "VelIComSidlOutputStream.h"
#include "VelOmyExchangeLog.h"

class BRANNOCK_RECORDING_API VelOmyExchangeMeter : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  // The side of the exchange the meter counts.
  enum Side { Query, Answer };
  // Counts `side` into `log` (shared with the meter of the other side). One reference for the
  // creator.
  VelOmyExchangeMeter(std::shared_ptr<VelOmyExchangeLog> log, Side side);
  ~VelOmyExchangeMeter() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

 private:
  std::shared_ptr<VelOmyExchangeLog> _Log;
  Side _Side;
  size_t _Items = 0;
  size_t _Bytes = 0;
};

#endif
