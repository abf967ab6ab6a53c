// One exchange of a replayed session: it takes the client's query, has it
// matched to a recorded exchange when the query ends, and gives the answer
// the replay mode calls for (the recorded one, or the server's, recorded
// as a new exchange or compared with the recorded one).
#ifndef VelOmyReplayExchange_h
#define VelOmyReplayExchange_h

#include <map>
#include <memory>
#include <string>

#include "VelHashDico.h"
#include "VelIComSidlStreamTube.h"
#include "VelOmyExchangeItems.h"
#include "VelOmyRecordedSession.h"

class BRANNOCK_RECORDING_API VelOmyReplayExchange
    : public std::enable_shared_from_this<VelOmyReplayExchange> {
 public:
  // Keeps a copy of the parameters' texts (a live tube may be made later).
  VelOmyReplayExchange(std::shared_ptr<VelOmyRecordedSession> session, VelHashDico* parameters);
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
  HRESULT _OnAnswerEnd(VelOmyExchangeItems& answer);

  std::shared_ptr<VelOmyRecordedSession> _Session;
  std::map<std::string, std::string> _Values;
  VelHashDico _Parameters;
  VelUnicodeString _ProcessorClass;
  bool _QueryGiven = false;
  bool _QueryEnded = false;
  HRESULT _Outcome = E_FAIL;
  long _Match = -1;
  std::string _Name;                // the exchange in reports
  VelIComSidlStreamTube_var _Live;  // Compare: the server; Forward: the recorder of a new exchange
};

#endif
