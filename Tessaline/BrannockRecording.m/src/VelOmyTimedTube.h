// A tube in front of the live tube of a recorded exchange, below its
// recorder: it notes when the query begins (wall and monotonic clocks of
// VelOmyExchangeClock) and, when the answer ends, how long the exchange
// took. At that point the recorder has completed both records of the
// exchange: the timing stream (VelOmyExchangeTiming) is written and stored
// with the two records in one commit, so that a recording never holds the
// timing of an exchange without its records. A failure to store them is
// the answer's EndStream result (reported), as the recorder's would be.
#ifndef VelOmyTimedTube_h
#define VelOmyTimedTube_h

#include <string>

#include "PLMMaintenanceMessageStorage.h"
#include "VelHashDico.h"
#include "VelIComSidlStreamTube.h"
#include "VelOmyRecordingReport.h"
#include "VelOmyStorageHandler.h"

class VelOmyTimedTube : public VelIComSidlStreamTube {
  VelDeclareClass;

 public:
  // References of its own on each argument that is not null; without
  // `timing` the exchange is timed but nothing is written.
  VelOmyTimedTube(VelIComSidlStreamTube* live, VelOmyStorageHandler* timing,
                  const std::string& name, VelOmyStreamHandler* queryRecord,
                  VelOmyStreamHandler* answerRecord);
  ~VelOmyTimedTube() override;

  // A tube recorder (the library's) over a timed live tube for
  // `parameters`: the query and answer recorded into the streams of
  // (processorClass, index) of `storage`, the query condensed with
  // `crunch`, the timing into `timing`. One reference for the caller; null
  // (reported) when the live tube cannot be made.
  static VelIComSidlStreamTube* CreateRecorded(PLMMaintenanceMessageStorage& storage,
                                               VelOmyStorageHandler* timing,
                                               VelHashDico* parameters,
                                               const VelUnicodeString& processorClass, int index,
                                               unsigned char crunch);

  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

  // For its streams.
  void _QueryBegun();
  HRESULT _AnswerEnded();

 private:
  VelIComSidlStreamTube* _Live;
  VelOmyStorageHandler* _Timing;
  std::string _Name;
  VelOmyStreamHandler* _QueryRecord;
  VelOmyStreamHandler* _AnswerRecord;
  bool _Begun = false;
  int64_t _StartWall = 0;
  int64_t _StartMonotonic = 0;
};

#endif
