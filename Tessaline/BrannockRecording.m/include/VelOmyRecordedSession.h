// A recorded session as a replay reads it: the exchanges found in the
// "Messages" storage of a recording, in the order they were recorded, and
// the matching of a new query to one of them. A query matches a recorded
// exchange of its processor class that has not been replayed yet, the next
// one in order first, when what it holds after its session header is the
// same (so a new session id or key in the header still matches); a query
// recorded condensed matches the condensed form of the new one. Shared by
// the replaying factory and the exchanges it has under way. Records are
// read item by item, each binary whole, empty binaries included, and let go
// once read: nothing of a record is held after its exchange has it.
#ifndef VelOmyRecordedSession_h
#define VelOmyRecordedSession_h

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrannockRecordingExport.h"
#include "PLMMaintenanceMessageStorage.h"
#include "VelComSidlRecord.h"
#include "VelHashDico.h"
#include "VelIComSidlInputStream.h"
#include "VelIComSidlStreamTube.h"
#include "VelIPLMMaintenanceTubeErrorReporter.h"
#include "VelOmyExchangeItems.h"
#include "VelOmyExchangeTiming.h"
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

  // The recording in `messages`, its timing in `timing` (may be null;
  // references of its own).
  VelOmyRecordedSession(VelOmyStorageHandler* messages, Mode mode,
                        VelOmyStorageHandler* timing = nullptr);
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
  // The recorded answer of exchange `e`, read whole and held in memory
  // (VelOmyHeldAnswerStream); null when it cannot be read.
  VelIComSidlInputStream_var RecordedAnswer(long e);
  // The items of the recorded answer of exchange `e`: S_OK; the failure
  // code when its record cannot be read, or is damaged part-way (the items
  // before the damage in `items`).
  HRESULT ReadRecordedAnswer(long e, VelComSidlMessage* items);
  // As ReadRecordedAnswer; null when it cannot be read. The items stay
  // until the next call.
  const VelComSidlMessage* RecordedAnswerItems(long e);
  // When exchange `e` began and how long it took, when the recording keeps it.
  std::optional<VelOmyExchangeTiming> RecordedTiming(long e);
  // Whether the list of the recording's exchanges was read whole; a failure
  // has been reported once, and the exchanges before it still replay.
  bool ListedWhole() { _List(); return _ListFailure.empty(); }

  // Records a new exchange of `processorClass` after every exchange of the
  // recording: its query, its answer and its timing, stored in one commit.
  // S_OK with the new exchange's stem in `name`; the storage's failure code
  // (reported) otherwise.
  HRESULT RecordExchange(const VelUnicodeString& processorClass, const VelComSidlMessage& query,
                         const VelComSidlMessage& answer, const VelOmyExchangeTiming& timing,
                         std::string* name);
  // The stem of exchange `e`'s stream names ("0003_P").
  const std::string& ExchangeName(long e) const;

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
  VelVar<VelOmyStorageHandler> _Timing;
  Mode _Mode;
  bool _Listed = false;
  std::string _ListFailure;  // why the list stopped short; "" when it was read whole
  long _LastAnswerOf = -1;   // the exchange whose answer RecordedAnswerItems gave
  VelComSidlMessage _LastAnswer;
  std::vector<Exchange> _Exchanges;
  std::map<std::string, int> _Asked;  // queries seen per processor class since the last rewind
  int _LastIndex = 0;
  VelIPLMMaintenanceTubeErrorReporter_var _Reporter;
};

#endif
