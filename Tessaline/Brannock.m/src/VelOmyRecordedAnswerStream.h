// The answer stream a tube recorder hands out: the input duplicator of the
// exchange whose EndStream, once the answer record is ended, writes the two
// records of the exchange back together, so that a client that only has the
// tube learns from the end of the answer that its exchange was not stored.
#ifndef VelOmyRecordedAnswerStream_h
#define VelOmyRecordedAnswerStream_h

#include "VelOmyInputStreamWithOutputStreamTrace.h"

class VelOmyTubeRecorder;

class VelOmyRecordedAnswerStream : public VelOmyInputStreamWithOutputStreamTrace {
 public:
  // Takes a reference on the recorder, the live answer and its record.
  VelOmyRecordedAnswerStream(VelOmyTubeRecorder* recorder, VelIComSidlInputStream* live,
                             VelIComSidlOutputStream* record);
  ~VelOmyRecordedAnswerStream() override;

  // The live stream's result; when it succeeded and the records cannot be
  // stored, the storage's failure code (reported).
  HRESULT EndStream() override;

 private:
  VelOmyTubeRecorder* _Recorder;
};

#endif
