// A recorded session as a replay reads it: the exchanges found in the
// "Messages" storage of a recording, in the order they were recorded, and
// the matching of a new query to one of them. A query matches a recorded
// exchange of its processor class that has not been replayed yet, the next
// one in order first, when what it holds after its session header is the
// same (so a new session id or key in the header still matches); a query
// recorded condensed matches the condensed form of the new one. Shared by
// the replaying factory and the exchanges it has under way.
#ifndef VelOmyRecordedSession_h
#define VelOmyRecordedSession_h

#include <map>
#include <string>
#include <vector>

#include "PLMMaintenanceMessageStorage.h"
#include "VelComSidlRecord.h"
#include "VelHashDico.h"
#include "VelIComSidlInputStream.h"
#include "VelIComSidlStreamTube.h"
#include "VelIPLMMaintenanceTubeErrorReporter.h"
#include "VelOmyExchangeItems.h"
#include "VelOmyRecordingReport.h"

class BRANNOCK_RECORDING_API VelOmyRecordedSession {
 public:
  // What a replay does with a query.
  enum Mode {
    ReplayOnly,  // answered from the recording; a query without a match fails
    Forward,     // as ReplayOnly, but a query without a match goes to the server and is recorded
    Compare      // every query goes to the server; answers that differ from the recorded ones are
                 // reported
  };

  // The recording in `messages` (a reference of its own).
  VelOmyRecordedSession(VelOmyStorageHandler* messages, Mode mode);
  ~VelOmyRecordedSession();
  VelOmyRecordedSession(const VelOmyRecordedSession&) = delete;
  VelOmyRecordedSession& operator=(const VelOmyRecordedSession&) = delete;

  // What the replay does with a query.
  Mode GetMode() const { return _Mode; }
  // Every exchange may be replayed again, and the queries are counted anew.
  void Rewind();
  // The object that hears differences and failures (null: the assertion report); no reference is
  // taken, so it must outlive the session.
  void SetReporter(VelIPLMMaintenanceTubeErrorReporter* reporter) { _Reporter = reporter; }

  // The recorded exchange (from 0) that answers `query` of `processorClass`,
  // now taken; -1 when none does, with what differs in `why` and the name
  // of the query for reports in `asked` ("query 2 of processor class "P"").
  long Match(const VelUnicodeString& processorClass, const VelComSidlMessage& query,
             std::string* why, std::string* asked);
  // As Match, for a query whose processor class is not known (a server
  // sees none): any recorded exchange not replayed yet, in order.
  long MatchAny(const VelComSidlMessage& query, std::string* why, std::string* asked);
  // The recorded answer of exchange `e`, as a typed input stream over its record.
  VelIComSidlInputStream_var RecordedAnswer(long e);
  // The items of the recorded answer of exchange `e`; null when it cannot be read.
  const VelComSidlMessage* RecordedAnswerItems(long e);
  // The stem of exchange `e`'s stream names ("0003_P").
  const std::string& ExchangeName(long e) const;

  // A recorded tube for a new exchange of `processorClass`, after every
  // exchange of the recording; one reference for the caller, null when the
  // live tube cannot be made. `name` is the new exchange's stem.
  VelIComSidlStreamTube* RecordNew(VelHashDico* parameters, const VelUnicodeString& processorClass,
                                   std::string* name);

  // Tells the reporter (or, without one, the assertion report).
  void Report(const std::string& exchange, HRESULT code, const std::string& text);

 private:
  struct Exchange {
    VelUnicodeString processorClass;
    int index = -1;
    std::string queryName;
    std::string answerName;
    std::string stem;  // "0003_P"
    bool used = false;
    bool queryLoaded = false;
    VelComSidlMessage query;
    size_t queryHeader = 0;
    bool crunched = false;
    bool answerLoaded = false;
    VelComSidlMessage answer;
    VelOmyStreamHandler* answerStream = nullptr;  // kept open once replayed
  };

  void _List();
  bool _LoadQuery(Exchange& e);
  // Whether `query` is the recorded query of `e`; else the first differing
  // position of the body in `at` (from 0).
  // `pc` null: any processor class.
  long _Match(const std::string* pc, const VelComSidlMessage& query, std::string* why,
              std::string* asked);
  bool _Same(Exchange& e, const VelComSidlMessage& query, size_t header, long* at);
  static std::string _Stem(const VelUnicodeString& processorClass, int index);

  PLMMaintenanceMessageStorage _Storage;
  Mode _Mode;
  bool _Listed = false;
  std::vector<Exchange> _Exchanges;
  std::map<std::string, int> _Asked;  // queries seen per processor class since the last rewind
  int _LastIndex = 0;
  VelIPLMMaintenanceTubeErrorReporter_var _Reporter;
};

#endif
