// A recorded session sent again to a live server. Every recorded query, in
// the order of the recording, goes over one connection of the TCP tube as
// the items the client sent (its session header included); a query recorded
// condensed ("Crunch!" and its text) no longer holds them and is not sent,
// nor one whose record cannot be read. Each answer is
// read whole and compared item by item with the recorded one. Runs made to
// learn the noise mark the items whose value changes from one live run to
// the next; those, and the items the caller ignores, are left out of what
// is found. Findings are data: the command prints them as text, JSON or
// JUnit from one place. Values are compared in full and shown escaped, the
// secrets of a session header masked unless asked for.
#ifndef LiveReplay_h
#define LiveReplay_h

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExchangeIndex.h"
#include "RecordItem.h"
#include "RecordingFile.h"
#include "VelComSidlTcpConnection.h"

// One item that differs: its position (from 1) and both sides as shown.
struct ItemDifference {
  int item = 0;
  std::string recorded, live;
};

// What the replay of one exchange found.
struct ExchangeResult {
  std::string exchange;        // "0002_P"
  std::string processorClass;
  std::vector<ItemDifference> items;  // the first kMaxShown of those that differ
  size_t differing = 0;        // items that differ, ignored ones left out
  size_t ignored = 0;          // items that differ but are ignored or noise
  std::string problem;         // what kept it from being compared whole ("" when compared)
  bool notReplayed = false;    // the query was not sent (`problem` says why)

  bool Equal() const { return differing == 0 && problem.empty(); }
  bool Differs() const { return !Equal() && !notReplayed; }
  static constexpr size_t kMaxShown = 100;
};

struct ReplayOutcome {
  std::vector<ExchangeResult> exchanges;  // every exchange replayed, in order
  std::vector<std::pair<std::string, int>> noise;  // (exchange, item) learned as noise
  size_t Differing() const;
  size_t NotReplayed() const;
  size_t Ignored() const;
};

// The items of a sound record body of the TCP tube, as the reading layer
// gives items.
std::vector<RecordItem> BodyItems(const std::string& body);

// Receives each live answer of the compared run (--record).
class LiveAnswerSink {
 public:
  virtual ~LiveAnswerSink() = default;
  // `answerBody` a sound record body (an answer or an error record).
  // False when it cannot be kept (the replay stops).
  virtual bool Keep(const Exchange& exchange, const std::string& answerBody) = 0;
};

class LiveReplay {
 public:
  // An item left out of the comparison: class "*" means any.
  struct Ignore {
    std::string processorClass;
    int item = 0;
  };

  // `file` stays open while this lives; `host` a numeric address.
  LiveReplay(RecordingFile& file, std::string host, int port, int timeoutMs, bool showSecrets);

  // Lists the exchanges. E_FAIL with Why() when the recording cannot be listed.
  HRESULT Open();
  void SetIgnored(std::vector<Ignore> ignored) { _ignored = std::move(ignored); }
  // Runs the session once to learn its noise.
  HRESULT Learn();
  // The compared run; `sink` (may be null) gets each live answer.
  HRESULT Run(ReplayOutcome& outcome, LiveAnswerSink* sink);
  // Why the last call failed: a connection failure, named with its exchange.
  const std::string& Why() const { return _why; }
  size_t Exchanges() const { return _exchanges.size(); }

 private:
  struct Learned {
    std::vector<uint64_t> hashes;  // of the items of the first live run
    std::set<int> noisy;           // positions, from 1
    bool seen = false;
  };

  // The frame of the recorded query of `e`; S_FALSE when it cannot be
  // sent (`problem` says why).
  HRESULT _Prepare(const Exchange& e, std::string& frame, std::string& problem);
  // The session once: compared into `outcome` when given (each live answer
  // to `sink`), else only learned from.
  HRESULT _Session(ReplayOutcome* outcome, LiveAnswerSink* sink);
  // Marks the items of `body` that differ from the first live run.
  void _Learn(size_t index, const std::string& body);
  // Compares (and then masks) `recorded` with the live answer `body`.
  void _Compare(size_t index, std::vector<RecordItem>& recorded,
                const std::string& recordedEnd, const std::string& body, ExchangeResult& result);
  bool _Ignored(const Exchange& e, size_t index, int item) const;
  HRESULT _Failed(const Exchange& e);

  RecordingFile& _file;
  std::string _host;
  int _port;
  bool _showSecrets;
  VelComSidlTcpConnection _connection;
  std::vector<Exchange> _exchanges;  // those with a query or an answer, in order
  std::vector<Learned> _learned;
  std::vector<Ignore> _ignored;
  std::string _why;
};

#endif
