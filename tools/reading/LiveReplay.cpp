// Replaying a recorded session against a live server.
#include "LiveReplay.h"

#include "ItemText.h"
#include "RecordReader.h"
#include "SessionHeaderWatch.h"
#include "TextEscape.h"
#include "VelComSidlRecordReader.h"

namespace {

// What is said of an exchange whose answer is not in the recording.
const char kNoAnswer[] = "no answer is recorded";

// The exchange's name without the '_' its key ends with.
std::string Shown(const std::string& key) {
  // "0007_" becomes "0007", while "0007_P" stays as it is.
  return !key.empty() && key.back() == '_' ? key.substr(0, key.size() - 1) : key;
}

VelComSidlItem ToWire(const RecordItem& item) {
  switch (item.kind) {
    case ItemKind::Double: return VelComSidlItem::Double(item.doubleValue);
    case ItemKind::Int: return VelComSidlItem::Int(item.intValue);
    case ItemKind::String: return VelComSidlItem::String(item.bytes);
    case ItemKind::Binary: break;
  }
  return VelComSidlItem::Binary(item.bytes);
}

uint64_t Hash(const RecordItem& item) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  // The kind goes in first, so that a string and a binary of the same bytes hash differently.
  const int kind = int(item.kind);
  mix(&kind, sizeof kind);
  // Numbers are hashed by their bytes in memory. That is enough because hashes are compared only
  // with others made by this same object's runs, never stored.
  if (item.kind == ItemKind::Int) mix(&item.intValue, sizeof item.intValue);
  else if (item.kind == ItemKind::Double) mix(&item.doubleValue, sizeof item.doubleValue);
  else mix(item.bytes.data(), item.bytes.size());
  return h;
}

// An item as one value of a finding: kind and value.
std::string ShownItem(const RecordItem& item) {
  return std::string(ItemKindName(item.kind)) + " " + ItemValueText(item);
}

// The error record's text, as a live value.
std::string ErrorRecordText(const std::string& body) {
  const std::vector<RecordItem> items = BodyItems(body);
  // Anything but a single string item leaves the quoted text empty.
  std::string text = items.size() == 1 && items[0].kind == ItemKind::String ? items[0].bytes : "";
  return "the server answered with the error record \"" + EscapeText(text, '"') + "\"";
}

}  // namespace

std::vector<RecordItem> BodyItems(const std::string& body) {
  std::vector<RecordItem> items;
  VelComSidlRecordReader reader(body.data(), body.size());
  VelComSidlItemView view;
  while (reader.Peek(&view)) {
    RecordItem item;
    // A plain cast: ItemKind and the wire's kinds must keep the same numbering.
    item.kind = ItemKind(view.kind);
    item.intValue = view.intValue;
    item.doubleValue = view.doubleValue;
    if (view.kind == VelComSidlStringItem || view.kind == VelComSidlBinaryItem) {
      item.bytes.assign(view.data, view.size);
      item.size = view.size;
    }
    items.push_back(std::move(item));
    // Peek does not move on, so without this call the loop would see the same item again.
    reader.Next();
  }
  return items;
}

size_t ReplayOutcome::Differing() const {
  size_t n = 0;
  for (const ExchangeResult& e : exchanges) n += e.Differs() ? 1 : 0;
  return n;
}

size_t ReplayOutcome::NotReplayed() const {
  size_t n = 0;
  for (const ExchangeResult& e : exchanges) n += e.notReplayed ? 1 : 0;
  return n;
}

size_t ReplayOutcome::Ignored() const {
  size_t n = 0;
  // Counts items, whereas Differing and NotReplayed count exchanges.
  for (const ExchangeResult& e : exchanges) n += e.ignored;
  return n;
}

// `host` is copied into _host before it is moved into _connection. This holds because members are
// initialized in the order of their declaration, so _host must stay declared ahead of _connection.
LiveReplay::LiveReplay(RecordingFile& file, std::string host, int port, int timeoutMs,
                       bool showSecrets)
    : _file(file), _host(host), _port(port), _showSecrets(showSecrets),
      _connection(std::move(host), port, timeoutMs) {}

HRESULT LiveReplay::Open() {
  ExchangeIndex index;
  if (FAILED(index.Read(_file))) {
    _why = _file.Reason();
    return E_FAIL;
  }
  _exchanges.clear();
  for (const Exchange& e : index.Exchanges())
    if (e.query || e.answer) _exchanges.push_back(e);
  // Runs parallel to _exchanges: the same index means the same exchange in both. Opening again
  // forgets all noise learned before.
  _learned.assign(_exchanges.size(), Learned());
  return S_OK;
}

HRESULT LiveReplay::_Failed(const Exchange& e) {
  _why = _host + ":" + std::to_string(_port) + ": " + _connection.Why() + " (at exchange " +
         EscapeText(Shown(e.key)) + ")";
  return E_FAIL;
}

// Reads the whole record of the stream `name`: its items, and, when it
// does not end soundly, how it ends in `end`.
static std::string ReadRecord(RecordingFile& file, const std::string& name,
                              std::vector<RecordItem>& items) {
  items.clear();
  std::string reason;
  VelOmyStreamHandler* stream = file.OpenStream(name, &reason);
  if (!stream) return "cannot be read: " + reason;
  RecordReader reader(stream);
  stream->Release();
  RecordItem item;
  RecordReader::Step step;
  while ((step = reader.Next(item)) == RecordReader::Step::Item) items.push_back(item);
  // The items read before the problem stay in `items`, so _Compare can still use them.
  if (step == RecordReader::Step::Damaged) return "damaged: " + reader.Reason();
  if (reader.Ending() == RecordEnding::NoEndTag) return reader.Reason();
  return "";
}

// Gives S_FALSE, which FAILED does not catch, for a query that cannot be sent; _Session therefore
// tests for S_OK. Both outputs are cleared first because the caller reuses its buffers from one
// exchange to the next.
HRESULT LiveReplay::_Prepare(const Exchange& e, std::string& frame, std::string& problem) {
  frame.clear();
  problem.clear();
  if (!e.query) {
    problem = "no query is recorded";
    return S_FALSE;
  }
  std::vector<RecordItem> query;
  const std::string queryEnd = ReadRecord(_file, e.query->name, query);
  if (!queryEnd.empty()) {
    problem = "the recorded query " + queryEnd;
    return S_FALSE;
  }
  static const std::string kCrunchMark = "Crunch!";
  // Only a query made of one single binary that starts with the mark counts as condensed; the same
  // bytes among other items are sent as usual.
  if (query.size() == 1 && query[0].kind == ItemKind::Binary &&
      query[0].bytes.compare(0, kCrunchMark.size(), kCrunchMark) == 0) {
    problem = "the query was recorded condensed (\"Crunch!\" and its text), without the items the client sent";
    return S_FALSE;
  }
  VelComSidlMessage items;
  items.reserve(query.size());
  for (const RecordItem& item : query) items.push_back(ToWire(item));
  VelComSidlEncodeFrame(kVelComSidlQueryRecord, items, frame);
  return S_OK;
}

HRESULT LiveReplay::_Session(ReplayOutcome* outcome, LiveAnswerSink* sink) {
  // While the server makes an answer, the recorded answer is read and the
  // next query made ready: the recording's reads wait on no round trip.
  std::string frame, nextFrame, problem, nextProblem, body, recordedEnd;
  std::vector<RecordItem> recorded;
  HRESULT ready = _exchanges.empty() ? S_OK : _Prepare(_exchanges[0], frame, problem);
  for (size_t i = 0; i < _exchanges.size(); ++i) {
    const Exchange& e = _exchanges[i];
    // Kept apart because `ready` is overwritten with the state of the next query before this
    // answer is received.
    const HRESULT sent = ready;
    if (sent == S_OK && FAILED(_connection.Send(frame))) return _Failed(e);
    if (sent == S_OK && outcome) {
      if (e.answer) recordedEnd = ReadRecord(_file, e.answer->name, recorded);
      else recordedEnd = kNoAnswer, recorded.clear();
    }
    // Goes into the second pair of buffers, as `problem` of the current exchange is still needed
    // below.
    if (i + 1 < _exchanges.size()) ready = _Prepare(_exchanges[i + 1], nextFrame, nextProblem);

    ExchangeResult result;
    result.exchange = Shown(e.key);
    result.processorClass = e.processorClass;
    if (sent == S_OK) {
      if (FAILED(_connection.Receive(body))) return _Failed(e);
      // After an error record the server closes its side: the next query
      // goes on a new connection.
      if (body[0] != char(kVelComSidlAnswerRecord)) _connection.Close();
      // The compared run counts among the live runs when some came before.
      if (!outcome || _learned[i].seen) _Learn(i, body);
      // Comes after _Learn, so an item whose value first changed in this very run already counts
      // as noise.
      if (outcome) _Compare(i, recorded, recordedEnd, body, result);
      // The sink gets the body as it was received: _Compare masks only the decoded items.
      if (outcome && sink && !sink->Keep(e, body)) {
        _why = "the live answers cannot be kept";
        return E_FAIL;
      }
    } else {
      result.notReplayed = true;
      result.problem = problem;
    }
    if (outcome) outcome->exchanges.push_back(std::move(result));
    // Makes the prepared query the current one and hands the old buffers back for reuse.
    frame.swap(nextFrame);
    problem.swap(nextProblem);
  }
  return S_OK;
}

// The first run of an exchange sets the baseline, and each later one is compared with that
// baseline, not with the run before it. Positions are only added to `noisy`, so an item that
// changed once stays noise until Open is called again.
void LiveReplay::_Learn(size_t index, const std::string& body) {
  Learned& learned = _learned[index];
  // An error record leaves this empty, so against a baseline of four items all four positions
  // become noise.
  std::vector<uint64_t> hashes;
  if (body[0] == char(kVelComSidlAnswerRecord))
    for (const RecordItem& item : BodyItems(body)) hashes.push_back(Hash(item));
  if (!learned.seen) {
    learned.hashes = std::move(hashes);
    learned.seen = true;
    return;
  }
  // Positions missing on one side count as changed: a baseline A B C against A X marks items 2 and
  // 3.
  const size_t longest = std::max(hashes.size(), learned.hashes.size());
  for (size_t i = 0; i < longest; ++i)
    if (i >= hashes.size() || i >= learned.hashes.size() || hashes[i] != learned.hashes[i])
      learned.noisy.insert(int(i) + 1);
}

// One call on its own only sets the baseline. Noise shows from the second live run on, which may
// be another Learn or the compared run.
HRESULT LiveReplay::Learn() { return _Session(nullptr, nullptr); }

bool LiveReplay::_Ignored(const Exchange& e, size_t index, int item) const {
  // `item` counts from 1, as the positions in `noisy` do, while `index` counts from 0.
  if (_learned[index].noisy.count(item)) return true;
  for (const Ignore& ignore : _ignored)
    if (ignore.item == item && (ignore.processorClass == "*" || ignore.processorClass == e.processorClass))
      return true;
  return false;
}

void LiveReplay::_Compare(size_t index, std::vector<RecordItem>& recorded,
                          const std::string& recordedEnd, const std::string& body,
                          ExchangeResult& result) {
  const Exchange& e = _exchanges[index];
  // An error record ends the comparison at once: no item is compared, and the exchange differs
  // through its problem alone.
  if (body[0] != char(kVelComSidlAnswerRecord)) {
    result.problem = ErrorRecordText(body);
    return;
  }
  std::vector<RecordItem> live = BodyItems(body);
  // One watch for each side, since each has to follow its own answer from the first item on.
  SessionHeaderWatch recordedWatch(_showSecrets), liveWatch(_showSecrets);
  const size_t longest = std::max(recorded.size(), live.size());
  for (size_t i = 0; i < longest; ++i) {
    const bool r = i < recorded.size(), l = i < live.size();
    // Taken before the watches run, as masking could make two different secrets look alike. An
    // item present on one side only is never the same.
    const bool same = r && l && recorded[i] == live[i];
    // Both watches follow every item, so that a secret is known as one;
    // they mask it in place, once it is compared.
    if (r) recordedWatch.Feed(recorded[i]);
    if (l) liveWatch.Feed(live[i]);
    if (same) continue;
    const int item = int(i) + 1;
    if (_Ignored(e, index, item)) {
      ++result.ignored;
      continue;
    }
    // Caps only the list: with 150 differing items, 100 are kept and `differing` still says 150.
    if (result.items.size() < ExchangeResult::kMaxShown)
      result.items.push_back(ItemDifference{
          item,
          r ? ShownItem(recorded[i])
            : "(end of the answer after " + std::to_string(recorded.size()) + " items)",
          l ? ShownItem(live[i])
            : "(end of the answer after " + std::to_string(live.size()) + " items)"});
    ++result.differing;
  }
  // Even when each recorded item matched, the problem set here keeps Equal false. With no recorded
  // answer `recorded` is empty, so live items that are not ignored were already found as differing
  // from the end after 0 items.
  if (!recordedEnd.empty()) {
    // The recorded answer stops short of its end: what could be compared was.
    if (result.problem.empty())
      result.problem = recordedEnd == kNoAnswer ? recordedEnd : "the recorded answer " + EscapeText(recordedEnd);
  }
}

HRESULT LiveReplay::Run(ReplayOutcome& outcome, LiveAnswerSink* sink) {
  outcome = ReplayOutcome();
  const HRESULT hr = _Session(&outcome, sink);
  // On failure `outcome` keeps the exchanges finished so far, but its noise stays empty.
  if (FAILED(hr)) return hr;
  // Gathered after the session, so it includes what the compared run itself added; within an
  // exchange the positions come in rising order.
  for (size_t i = 0; i < _exchanges.size(); ++i)
    for (int item : _learned[i].noisy) outcome.noise.emplace_back(Shown(_exchanges[i].key), item);
  return S_OK;
}
