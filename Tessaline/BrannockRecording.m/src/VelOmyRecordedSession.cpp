// The exchanges of a recording and the matching of new queries to them.
#include "VelOmyRecordedSession.h"

#include <cstdio>

#include "PLMMaintenanceMessageIterator.h"
#include "TessalineStreamFactory.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyHeldAnswerStream.h"
#include "VelOmyOutputStreamWithCrunch.h"

// Finds the recorded exchange that answers a new query, and adds new exchanges to the same
// recording. The storage is listed on first use; a query's items are read when it is first
// compared, and an answer when it is asked for. Match and MatchAny return a position in the
// exchange list, which the answer, timing and name methods take as their argument. That list only
// grows, so a position stays good. Each exchange is given out one time until Rewind.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyRecordedSession);

namespace {
// A recorded query that was stored condensed starts with this mark.
const char kCrunchMark[] = "Crunch!";

// The items of the typed record in `stream`, in order, each binary whole
// and empty binaries too. S_OK for a record read to its end (or to where it
// was cut); the failure of the read that found it damaged, with the items
// before the damage.
HRESULT ReadRecord(VelOmyStreamHandler* stream, VelComSidlMessage* items) {
  items->clear();
  VelOmyEndianSafeStreamWithTypes record(stream);
  // The byte order stands at the start of the record and must be read before any item.
  HRESULT hr = record.ReadEndian();
  if (FAILED(hr)) return hr;
  // A binary larger than this buffer is gathered over several reads into one item.
  std::vector<char> piece(64 * 1024);
  // Asking whether something follows reads the next tag: each read below
  // then takes an item of that kind, or answers E_FAIL and takes nothing.
  while (record.StillHaveSomethigToRead() == S_OK) {
    int i = 0;
    double d = 0;
    VelUnicodeString text;
    if (record.ReadInt(i) == S_OK) {
      items->push_back(VelComSidlItem::Int(i));
    } else if (record.ReadDouble(d) == S_OK) {
      items->push_back(VelComSidlItem::Double(d));
    } else if (record.ReadString(text) == S_OK) {
      items->push_back(VelComSidlItem::String(text.GetUTF8()));
    } else {
      std::string bytes;
      do {
        unsigned int count = 0;
        hr = record.ReadBinary(piece.data(), unsigned(piece.size()), &count);
        if (FAILED(hr)) return hr;  // an unknown tag or a damaged count
        // The count is capped at the buffer's size, so that the append never reads past it.
        bytes.append(piece.data(), count < piece.size() ? count : piece.size());
      } while (hr == S_OK);
      items->push_back(VelComSidlItem::Binary(std::move(bytes)));
    }
  }
  return S_OK;
}

}  // namespace

VelOmyRecordedSession::VelOmyRecordedSession(VelOmyStorageHandler* messages, Mode mode,
                                             VelOmyStorageHandler* timing)
    : _Storage(messages), _Timing(timing), _Mode(mode) {}

VelOmyRecordedSession::~VelOmyRecordedSession() = default;

// The name shared by an exchange's two streams, made by cutting the ending from the query stream's
// name. It also names the timing stream and stands for the exchange in reports.
std::string VelOmyRecordedSession::_Stem(const VelUnicodeString& processorClass, int index) {
  std::string name =
      PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceOutputMessage)
          .ConvertToString()
          .GetUTF8();
  // sizeof counts the closing zero: 8 - 1 = 7 characters to cut.
  const size_t suffix = sizeof "_Output" - 1;
  if (name.size() >= suffix) name.resize(name.size() - suffix);
  return name;
}

void VelOmyRecordedSession::_List() {
  if (_Listed) return;
  // Set before reading, so that a listing that failed is neither repeated nor reported again.
  _Listed = true;
  VelOmyStorageHandler* storage = _Storage.GetStorageHandler();
  if (!storage) return;
  // The query streams in the order they were made: the order of the session.
  PLMMaintenanceMessageIterator iterator(_Storage);
  PLMMaintenanceMessageStreamId id;
  HRESULT hr;
  while ((hr = iterator.GetNextMessageStreamId(id)) == S_OK) {
    if (id.GetMessageType() != PLMMaintenanceOutputMessage) continue;
    Exchange e;
    e.processorClass = id.GetMessageProcessorClass();
    e.index = id.GetMessageIndex();
    // Done before the test for an answer, so an unanswered query also keeps its index taken. With
    // queries 1, 2 and 3 of which 3 has no answer, the next recorded exchange gets 4.
    if (e.index > _LastIndex) _LastIndex = e.index;  // a new exchange never takes its names
    e.queryName = id.ConvertToString().GetUTF8();
    e.answerName =
        PLMMaintenanceMessageStreamId(e.processorClass, e.index, PLMMaintenanceInputMessage)
            .ConvertToString()
            .GetUTF8();
    if (!storage->HasStream(e.answerName)) continue;  // a query whose answer never came
    e.stem = _Stem(e.processorClass, e.index);
    _Exchanges.push_back(std::move(e));
  }
  // The exchanges listed before the failure stay usable. The text is kept as well, because a later
  // query may find no match just for this reason.
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", unsigned(hr));
    _ListFailure = "the list of the recorded exchanges cannot be read past exchange " +
                   std::to_string(_Exchanges.size()) + " (" + code +
                   "): the exchanges after it are not replayed";
    Report("", hr, _ListFailure);
  }
}

// Makes the whole list available again, including exchanges added by RecordExchange, and restarts
// the numbering of queries in messages. Queries already loaded stay in memory.
void VelOmyRecordedSession::Rewind() {
  for (Exchange& e : _Exchanges) e.used = false;
  _Asked.clear();
}

// Reads the recorded query on first need and keeps it. After a failure queryLoaded stays false,
// which makes the next comparison try again and lets _Match tell an unreadable query from a
// different one.
bool VelOmyRecordedSession::_LoadQuery(Exchange& e) {
  if (e.queryLoaded) return true;
  VelOmyStorageHandler* storage = _Storage.GetStorageHandler();
  VelOmyStreamHandler* stream = storage ? storage->OpenStream(e.queryName, VEL_STG_READ) : nullptr;
  if (!stream) return false;
  const bool read = SUCCEEDED(ReadRecord(stream, &e.query));
  stream->Release();
  if (!read) return false;
  // The header's length is kept with the items because each comparison skips it.
  e.queryHeader = VelOmyExchangeItems::HeaderLengthOf(e.query);
  e.queryLoaded = true;
  // Condensed means exactly one item, a binary that begins with the mark. A binary shorter than
  // the mark does not compare equal.
  e.crunched = e.query.size() == 1 && e.query[0].kind == VelComSidlBinaryItem &&
               e.query[0].bytes.compare(0, sizeof kCrunchMark - 1, kCrunchMark) == 0;
  return true;
}

// True when the new query equals the recorded one. Otherwise `at` is the first differing item
// after the headers, or 0 when no position is known: for an unreadable or a condensed query.
bool VelOmyRecordedSession::_Same(Exchange& e, const VelComSidlMessage& query, size_t header,
                                  long* at) {
  *at = 0;
  if (!_LoadQuery(e)) return false;
  if (e.crunched) {
    // The new query condensed as the recorder condensed the recorded one.
    VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch();
    // The whole query is condensed, header included, since a header cannot be skipped in the
    // recorded text. Unlike the comparison of items below, a different header can therefore
    // prevent a match.
    const bool made = SUCCEEDED(VelOmyExchangeItems::WriteAll(crunch, query));
    const std::string condensed = crunch->GetCrunchedData().GetUTF8();
    crunch->Release();
    return made && condensed == e.query[0].bytes;
  }
  *at = VelOmyExchangeItems::FirstDifference(e.query, e.queryHeader, query, header);
  // FirstDifference answers -1 for equal bodies.
  return *at < 0;
}

long VelOmyRecordedSession::Match(const VelUnicodeString& processorClass,
                                  const VelComSidlMessage& query, std::string* why,
                                  std::string* asked) {
  return _Match(&processorClass.GetUTF8(), query, why, asked);
}

long VelOmyRecordedSession::MatchAny(const VelComSidlMessage& query, std::string* why,
                                     std::string* asked) {
  return _Match(nullptr, query, why, asked);
}

// Goes through the unused exchanges in session order and takes the first equal one; a null `pc`
// admits every processor class. Returns its position, or -1 with `why` and `asked` filled in. Both
// texts are left untouched on a match.
long VelOmyRecordedSession::_Match(const std::string* pc, const VelComSidlMessage& query,
                                   std::string* why, std::string* asked) {
  _List();
  const size_t header = VelOmyExchangeItems::HeaderLengthOf(query);
  // Counts the queries asked for each class, matched or not, so that a message can say "query 3 of
  // processor class".
  const int n = ++_Asked[pc ? *pc : std::string()];
  long next = -1;
  long nextAt = 0;
  for (size_t i = 0; i < _Exchanges.size(); ++i) {
    Exchange& e = _Exchanges[i];
    if (e.used || (pc && e.processorClass.GetUTF8() != *pc)) continue;
    long at = 0;
    if (_Same(e, query, header, &at)) {
      // Marking it used lets a query recorded twice get its first answer first and its second
      // answer the next time.
      e.used = true;
      return long(i);
    }
    // The first unused exchange is the one the session would have had next, so a failure is
    // explained against it and not against later candidates.
    if (next < 0) {
      next = long(i);
      nextAt = at;
    }
  }
  // The texts of a failure only: a match costs no formatting.
  *asked = pc ? "query " + std::to_string(n) + " of processor class \"" + *pc + "\""
              : "query " + std::to_string(n);
  if (next < 0) {
    *why = *asked + (pc ? ": no recorded exchange of that processor class is left to replay"
                        : ": no recorded exchange is left to replay");
    if (!_ListFailure.empty()) *why += "; " + _ListFailure;
    return -1;
  }
  Exchange& e = _Exchanges[size_t(next)];
  // _Same has tried to load this query already, so an unset flag here means that reading failed.
  if (!e.queryLoaded) {
    *why = *asked + ": the recorded query " + e.queryName + " cannot be read";
    return -1;
  }
  if (e.crunched) {
    *why = *asked + " matches no recorded exchange; the next one, " + e.stem +
           ", was recorded condensed and its query text differs";
    return -1;
  }
  // `nextAt` counts after the headers, so each side adds its own header length. With headers of 7
  // items sent and 5 recorded and a difference at 2, the indexes are 9 and 7, and the message says
  // item 10, counting from 1 in the sent query.
  const size_t position = header + size_t(nextAt);
  const size_t recordedAt = e.queryHeader + size_t(nextAt);
  // An index past the end means that this side is the shorter one, which is reported as "nothing".
  const std::string recorded = recordedAt < e.query.size()
                                   ? VelOmyExchangeItems::Describe(e.query[recordedAt])
                                   : std::string("nothing");
  const std::string sent = position < query.size() ? VelOmyExchangeItems::Describe(query[position])
                                                   : std::string("nothing");
  *why = *asked + " matches no recorded exchange; the next one, " + e.stem + ", differs at item " +
         std::to_string(position + 1) + ": recorded " + recorded + ", sent " + sent;
  return -1;
}

// Each call reads the answer from storage again and gives a new stream, empty when the exchange is
// out of range or its record cannot be read whole.
VelIComSidlInputStream_var VelOmyRecordedSession::RecordedAnswer(long e) {
  VelComSidlMessage items;
  if (FAILED(ReadRecordedAnswer(e, &items))) return VelIComSidlInputStream_var();
  VelOmyHeldAnswerStream* held = new VelOmyHeldAnswerStream(std::move(items));
  VelIComSidlInputStream_var answer(static_cast<VelIComSidlInputStream*>(held));
  held->Release();  // the _var holds the only reference
  return answer;
}

// The list is emptied first, also for a bad position. When the record is damaged, the items before
// the damage stay in `items` along with the failure code.
HRESULT VelOmyRecordedSession::ReadRecordedAnswer(long e, VelComSidlMessage* items) {
  items->clear();
  if (e < 0 || size_t(e) >= _Exchanges.size()) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  VelOmyStorageHandler* storage = _Storage.GetStorageHandler();
  VelOmyStreamHandler* stream =
      storage ? storage->OpenStream(_Exchanges[size_t(e)].answerName, VEL_STG_READ) : nullptr;
  if (!stream) return E_FAIL;
  const HRESULT hr = ReadRecord(stream, items);
  stream->Release();
  return hr;
}

// Keeps the last answer read, so asking again for the same exchange costs no reading. The pointer
// is to that single copy: a call for another exchange overwrites its contents.
const VelComSidlMessage* VelOmyRecordedSession::RecordedAnswerItems(long e) {
  if (e != _LastAnswerOf || e < 0) {
    // Cleared before reading, because a failed read has already overwritten the kept answer and
    // must not leave it marked as valid.
    _LastAnswerOf = -1;
    if (FAILED(ReadRecordedAnswer(e, &_LastAnswer))) return nullptr;
    _LastAnswerOf = e;
  }
  return &_LastAnswer;
}

// Timing is optional: without a timing storage, without a stream for this exchange or with bytes
// that do not decode, the result is empty and the answer can still be replayed.
std::optional<VelOmyExchangeTiming> VelOmyRecordedSession::RecordedTiming(long e) {
  if (!_Timing || e < 0 || size_t(e) >= _Exchanges.size()) return std::nullopt;
  VelOmyStreamHandler* stream =
      _Timing->OpenStream(VelUnicodeString(_Exchanges[size_t(e)].stem), VEL_STG_READ);
  if (!stream) return std::nullopt;
  // This refers to the stream's own bytes, so the stream is released only after decoding.
  const std::vector<char>& bytes = stream->GetStream()->Bytes();
  VelOmyExchangeTiming timing;
  const bool read = VelOmyExchangeTiming::Decode(bytes.data(), bytes.size(), &timing);
  stream->Release();
  if (!read) return std::nullopt;
  return timing;
}

const std::string& VelOmyRecordedSession::ExchangeName(long e) const {
  // A reference is returned, so the empty name for a bad position must outlive the call.
  static const std::string none;
  if (e < 0 || size_t(e) >= _Exchanges.size()) return none;
  return _Exchanges[size_t(e)].stem;
}

// Stores an exchange that was not in the recording and adds it to the list. Streams are written
// first, then committed together, and only then do the list, the last index and `name` change; a
// failure is reported and leaves those three as they were.
HRESULT VelOmyRecordedSession::RecordExchange(const VelUnicodeString& processorClass,
                                              const VelComSidlMessage& query,
                                              const VelComSidlMessage& answer,
                                              const VelOmyExchangeTiming& timing,
                                              std::string* name) {
  // The listing must come first: it finds the highest index in use, and the new exchange takes the
  // one after it.
  _List();
  const int index = _LastIndex + 1;
  const PLMMaintenanceMessageStreamId queryId(processorClass, index, PLMMaintenanceOutputMessage);
  const PLMMaintenanceMessageStreamId answerId(processorClass, index, PLMMaintenanceInputMessage);
  const std::string stem = _Stem(processorClass, index);
  VelVar<VelOmyStreamHandler> records[2];
  // Made in the recorder's order: the answer's stream first.
  const VelComSidlMessage* items[2] = {&answer, &query};
  const PLMMaintenanceMessageStreamId* ids[2] = {&answerId, &queryId};
  HRESULT hr = S_OK;
  for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
    VelOmyStreamHandler* stream = _Storage.GetMessageStream(*ids[i]);
    records[i] = stream;
    // The array element holds its own reference, which keeps the stream open until the commit
    // below.
    if (stream) stream->Release();
    if (!stream) {
      hr = E_FAIL;
      break;
    }
    // Drops any older content, whose tail would otherwise remain behind a shorter record.
    hr = stream->GetStream()->SetSize(0);
    VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(stream);
    if (SUCCEEDED(hr)) hr = out ? VelOmyExchangeItems::WriteAll(out.GetPointer(), *items[i]) : E_FAIL;
  }
  VelVar<VelOmyStreamHandler> timed;
  // A failure in this block does not change `hr`: the exchange is then stored without its timing.
  if (SUCCEEDED(hr) && _Timing) {
    VelOmyStreamHandler* stream = _Timing->OpenStream(VelUnicodeString(stem), VEL_STG_READWRITE);
    timed = stream;
    if (stream) {
      stream->Release();
      const std::string bytes = timing.Encode();
      VelStream* s = stream->GetStream();
      // The size, position and write must all succeed; otherwise the stream is left out of the
      // commit so that no partial timing is stored with the exchange.
      if (FAILED(s->SetSize(0)) || FAILED(s->Seek(0, VEL_STREAM_SEEK_SET, nullptr)) ||
          FAILED(s->Write(bytes.data(), uint32_t(bytes.size()), nullptr)))
        timed = nullptr;
    }
  }
  if (SUCCEEDED(hr)) {
    // One call commits the answer, the query and the timing. The third entry is null when there is
    // no timing to store.
    VelOmyStreamHandler* together[] = {records[0].GetPointer(), records[1].GetPointer(),
                                       timed.GetPointer()};
    hr = VelOmyStreamHandler::CommitStreams(together, 3);
  }
  if (FAILED(hr)) {
    Report(stem, hr, stem + ": the forwarded exchange cannot be stored");
    return hr;
  }
  // Moved on only after the commit, so a failed attempt does not use up an index: if storing 5
  // fails, the next exchange tries 5 again.
  _LastIndex = index;
  Exchange e;
  e.processorClass = processorClass;
  e.index = index;
  e.queryName = queryId.ConvertToString().GetUTF8();
  e.answerName = answerId.ConvertToString().GetUTF8();
  e.used = true;  // this session has had it
  e.stem = stem;
  *name = stem;
  _Exchanges.push_back(std::move(e));
  return S_OK;
}

// Sends a problem to the reporter when one is set; otherwise it goes out as an assertion, so the
// text is not lost. An empty `exchange` stands for a problem of the recording as a whole.
void VelOmyRecordedSession::Report(const std::string& exchange, HRESULT code,
                                   const std::string& text) {
  if (_Reporter) {
    _Reporter->ReportTubeError(VelUnicodeString(exchange), code, VelUnicodeString(text));
    return;
  }
  __OmyAssertionFailed(kReportFile, __LINE__, text.c_str());
}
