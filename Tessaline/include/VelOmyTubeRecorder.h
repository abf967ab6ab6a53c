// A tube in front of a live tube that records the exchange passing through
// it: the query the client writes goes to the live tube and, item by item as
// the live tube accepts it, into a typed record in the query record stream
// (condensed into one "Crunch!" binary with the crunch flag); the answer the
// client reads comes from the live tube and, item by item, into a typed
// record in the answer record stream. One recorder records one exchange.
#ifndef VelOmyTubeRecorder_h
#define VelOmyTubeRecorder_h

#include "VelHashDico.h"
#include "VelIComSidlStreamTube.h"
#include "VelOmyStreamHandler.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyTubeRecorder : public VelIComSidlStreamTube {
  VelDeclareClass;

 public:
  // Holds a reference on the tube and on each record stream that is not
  // null. `parameters` must not be null (fatal report) and should name a
  // processor class under "SidlProcessorClass" (reported when not).
  VelOmyTubeRecorder(VelIComSidlStreamTube* tube, VelHashDico* parameters,
                     VelOmyStreamHandler* answerRecord, VelOmyStreamHandler* queryRecord,
                     unsigned char crunch);
  // The copy shares the tube, both records and the flag, with references
  // of its own.
  VelOmyTubeRecorder(const VelOmyTubeRecorder& other);
  // Shares the tube, both records and the flag of `other`, with references of its own (those held
  // before are released).
  VelOmyTubeRecorder& operator=(const VelOmyTubeRecorder& other);
  // Writes back what is still to be written of the two records.
  ~VelOmyTubeRecorder() override;

  // Writes the two records of the exchange back to their storage in one
  // transaction, once the client has ended its streams: S_OK when both are
  // stored (or nothing was left to store), otherwise the storage's failure
  // code (reported) and neither record of this exchange is stored by this
  // call. The answer's EndStream calls it; the destructor, which cannot
  // answer a code, calls it for an exchange whose answer was not ended.
  HRESULT CommitRecords();

  // The live tube's result, unchanged; nothing is kept.
  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  // The live query stream behind a duplicator that records into the query
  // record; the live tube's failure code, or E_UNEXPECTED (reported) when a
  // piece is missing.
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  // The live answer stream behind a duplicator that records every item
  // read into the answer record; failures as for GetQueryStream. Its
  // EndStream ends the exchange: the two records are written back together
  // then, and a failure to store them is its result (the live stream's
  // own failure first).
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

 private:
  VelIComSidlOutputStream_var _CreateRecordOutputStreamForQuery();
  VelIComSidlOutputStream_var _CreateRecordOutputStreamForAnswer();
  void _Hold();
  void _Drop();

  VelOmyStreamHandler* _AnswerRecord;
  VelOmyStreamHandler* _QueryRecord;
  VelIComSidlStreamTube_var _Tube;
  unsigned char _Crunch;
};

#endif
