// The base of recording tube factories, which other libraries derive: the
// processor class read out of connection parameters, and a recorded tube
// for one numbered exchange, a tube recorder in front of a new live tube
// whose query and answer go to the two message streams of the exchange.
#ifndef VelPLMRecordTubeUtils_h
#define VelPLMRecordTubeUtils_h

#include "PLMMaintenanceMessageStorage.h"
#include "VelOmyTubeFactoryAdapter.h"

class BRANNOCK_API VelPLMRecordTubeUtils : public VelOmyTubeFactoryAdapter {
 public:
  VelPLMRecordTubeUtils() = default;
  // Each copy shares the base factory's state.
  VelPLMRecordTubeUtils(const VelPLMRecordTubeUtils& other) = default;
  VelPLMRecordTubeUtils& operator=(const VelPLMRecordTubeUtils& other) = default;
  ~VelPLMRecordTubeUtils() override = default;

  // The 8-bit text under "SidlProcessorClass"; the empty string (reported)
  // when there is none. Null parameters are a fatal report.
  static VelUnicodeString ExtractProcessorClass(VelHashDico* parameters);

  // A tube recorder over a new live tube for `parameters`, recording the
  // query into the stream (processorClass, index, Output) of `storage` and
  // the answer into (processorClass, index, Input), the query condensed
  // with `crunch`. One reference for the caller; null (reported) when the
  // live tube cannot be made. A processor class that gives names the
  // recording cannot be read back by (one holding "_", or empty) is
  // recorded all the same, with one report.
  static VelIComSidlStreamTube* CreateRecordedTube(PLMMaintenanceMessageStorage& storage,
                                                   VelHashDico* parameters,
                                                   const VelUnicodeString& processorClass,
                                                   int index, unsigned char crunch);
};

#endif
