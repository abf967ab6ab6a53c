// One exchange of a replayed session: it takes the client's query, has it
// matched to a recorded exchange when the query ends, and gives the answer
// the replay mode calls for (the recorded one, or the server's, recorded
// as a new exchange or compared with the recorded one). The client reads
// every answer from memory (VelOmyHeldAnswerStream), by the live tubes'
// rules: a replayed answer gives the same items, sizes and result codes as
// the live exchange gave, in whatever pieces the client reads it.
//
// A forwarded query goes to the server whole, and its answer is read whole;
// only an exchange the server answered is recorded (query, answer and
// timing in one commit), so a failing server leaves the recording as it
// was. In compare mode the whole server's answer is compared with the whole
// recorded one, items the client does not read included, and each item
// that differs is reported once. With a pace, an answer from the recording
// is given no sooner than the recorded exchange took (times the pace) after
// the query began.
#ifndef VelOmyReplayExchange_h
#define VelOmyReplayExchange_h

#include <map>
#include <memory>
#include <string>

#include "BrannockRecordingExport.h"
#include "VelHashDico.h"
#include "VelIComSidlStreamTube.h"
#include "VelOmyExchangeItems.h"
#include "VelOmyRecordedSession.h"

class BRANNOCK_RECORDING_API VelOmyReplayExchange
    : public std::enable_shared_from_this<VelOmyReplayExchange> {
 public:
  // Keeps a copy of the parameters' texts (a live tube may be made later).
  // `pace` 0: answers at once; otherwise the factor of the recorded
  // durations (1: as recorded).
  VelOmyReplayExchange(std::shared_ptr<VelOmyRecordedSession> session, VelHashDico* parameters,
                       double pace = 0);
  ~VelOmyReplayExchange();
  VelOmyReplayExchange(const VelOmyReplayExchange&) = delete;
  VelOmyReplayExchange& operator=(const VelOmyReplayExchange&) = delete;

  // In Compare mode, the live tube to the server; its failure code.
  HRESULT Prepare();

  // E_NOTIMPL but in Compare mode, where the live tube answers.
  HRESULT SetConnectionParameters(VelHashDico* parameters);
  // The stream the client writes its query into; its EndStream answers
  // E_FAIL (after a report naming the query and the first differing item)
  // when a replay finds no match.
  HRESULT GetQueryStream(VelIComSidlOutputStream** query);
  // The answer: E_UNEXPECTED (reported) before the query has ended, E_FAIL
  // when the query found no answer.
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer);

 private:
  HRESULT _OnQueryEnd(VelOmyExchangeItems& query);
  // Forward: the query to a new live tube, its answer read whole into
  // `_Answer`; recorded when the server answered.
  HRESULT _Forward(const VelComSidlMessage& query);
  // Compare: the server's whole answer against the recorded one.
  void _Compare();
  // With a pace: waits until the recorded exchange's time has passed.
  void _WaitAsRecorded();

  std::shared_ptr<VelOmyRecordedSession> _Session;
  std::map<std::string, std::string> _Values;
  VelHashDico _Parameters;
  VelUnicodeString _ProcessorClass;
  double _Pace = 0;
  int64_t _QueryBegun = 0;  // monotonic microseconds, when the query stream was given
  bool _QueryGiven = false;
  bool _QueryEnded = false;
  HRESULT _Outcome = E_FAIL;
  long _Match = -1;
  std::string _Name;                // the exchange in reports
  VelIComSidlStreamTube_var _Live;  // Compare: the server
  bool _Forwarded = false;
  VelComSidlMessage _Answer;  // Forward: the server's answer
};

#endif
