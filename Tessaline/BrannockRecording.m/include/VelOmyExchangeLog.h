// The audit record of one recorded exchange: its processor class and
// index, the items and bytes of its query and answer, and how long it took
// from the query's begin to the answer's end (on VelOmyExchangeClock).
// Written once, as one Perfo record of the factory's audit log, when the
// answer ends (or, for an exchange the client left unfinished, when the
// last stream of it goes).
#ifndef VelOmyExchangeLog_h
#define VelOmyExchangeLog_h

#include <cstddef>
#include <cstdint>

#include "BrannockRecordingExport.h"
#include "VelIOmyTubeFactory.h"
#include "VelOmyRecordingReport.h"

class BRANNOCK_RECORDING_API VelOmyExchangeLog {
 public:
  // Holds a reference on `factory`, which writes the record.
  VelOmyExchangeLog(VelIOmyTubeFactory* factory, const VelUnicodeString& processorClass, int index);
  ~VelOmyExchangeLog();
  VelOmyExchangeLog(const VelOmyExchangeLog&) = delete;
  VelOmyExchangeLog& operator=(const VelOmyExchangeLog&) = delete;

  // The query's BeginStream: the exchange's time starts.
  void QueryBegun();
  // The query's EndStream, with its count of items and bytes.
  void QueryEnded(size_t items, size_t bytes);
  // The answer's EndStream, with its count of items and bytes: the record is written.
  void AnswerEnded(size_t items, size_t bytes);

 private:
  void _Write();

  VelIOmyTubeFactory_var _Factory;
  VelUnicodeString _ProcessorClass;
  int _Index;
  int64_t _Begun = 0;  // VelOmyExchangeClock's monotonic microseconds
  bool _HasBegun = false;
  bool _Written = false;
  size_t _QueryItems = 0, _QueryBytes = 0, _AnswerItems = 0, _AnswerBytes = 0;
};

#endif
