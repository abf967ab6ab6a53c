// The exchanges of a recording and the matching of new queries to them.
#include "VelOmyRecordedSession.h"

#include "PLMMaintenanceMessageIterator.h"
#include "TessalineStreamFactory.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyOutputStreamWithCrunch.h"
#include "VelPLMRecordTubeUtils.h"

static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyRecordedSession);

namespace {
const char kCrunchMark[] = "Crunch!";

// The items of the typed record in `stream`, replayed into a holder.
bool ReadRecord(VelOmyStreamHandler* stream, VelComSidlMessage* items, size_t* header) {
  VelOmyExchangeItems* holder = new VelOmyExchangeItems();
  HRESULT hr;
  {
    VelOmyEndianSafeStreamWithTypes record(stream);
    hr = record.Extract(holder);
  }
  *items = holder->Items();
  if (header) *header = holder->HeaderLength();
  holder->Release();
  return SUCCEEDED(hr);
}
}  // namespace

VelOmyRecordedSession::VelOmyRecordedSession(VelOmyStorageHandler* messages, Mode mode)
    : _Storage(messages), _Mode(mode) {}

VelOmyRecordedSession::~VelOmyRecordedSession() {
  for (Exchange& e : _Exchanges)
    if (e.answerStream) e.answerStream->Release();
}

std::string VelOmyRecordedSession::_Stem(const VelUnicodeString& processorClass, int index) {
  std::string name =
      PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceOutputMessage)
          .ConvertToString()
          .GetUTF8();
  const size_t suffix = sizeof "_Output" - 1;
  if (name.size() >= suffix) name.resize(name.size() - suffix);
  return name;
}

void VelOmyRecordedSession::_List() {
  if (_Listed) return;
  _Listed = true;
  VelOmyStorageHandler* storage = _Storage.GetStorageHandler();
  if (!storage) return;
  // The query streams in the order they were made: the order of the session.
  PLMMaintenanceMessageIterator iterator(_Storage);
  PLMMaintenanceMessageStreamId id;
  while (iterator.GetNextMessageStreamId(id) == S_OK) {
    if (id.GetMessageType() != PLMMaintenanceOutputMessage) continue;
    Exchange e;
    e.processorClass = id.GetMessageProcessorClass();
    e.index = id.GetMessageIndex();
    e.queryName = id.ConvertToString().GetUTF8();
    e.answerName =
        PLMMaintenanceMessageStreamId(e.processorClass, e.index, PLMMaintenanceInputMessage)
            .ConvertToString()
            .GetUTF8();
    if (!storage->HasStream(e.answerName)) continue;  // a query whose answer never came
    e.stem = _Stem(e.processorClass, e.index);
    if (e.index > _LastIndex) _LastIndex = e.index;
    _Exchanges.push_back(std::move(e));
  }
}

void VelOmyRecordedSession::Rewind() {
  for (Exchange& e : _Exchanges) e.used = false;
  _Asked.clear();
}

bool VelOmyRecordedSession::_LoadQuery(Exchange& e) {
  if (e.queryLoaded) return true;
  VelOmyStorageHandler* storage = _Storage.GetStorageHandler();
  VelOmyStreamHandler* stream = storage ? storage->OpenStream(e.queryName, VEL_STG_READ) : nullptr;
  if (!stream) return false;
  const bool read = ReadRecord(stream, &e.query, &e.queryHeader);
  stream->Release();
  if (!read) return false;
  e.queryLoaded = true;
  e.crunched = e.query.size() == 1 && e.query[0].kind == VelComSidlBinaryItem &&
               e.query[0].bytes.compare(0, sizeof kCrunchMark - 1, kCrunchMark) == 0;
  return true;
}

bool VelOmyRecordedSession::_Same(Exchange& e, const VelComSidlMessage& query, size_t header,
                                  long* at) {
  *at = 0;
  if (!_LoadQuery(e)) return false;
  if (e.crunched) {
    // The new query condensed as the recorder condensed the recorded one.
    VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch();
    const bool made = SUCCEEDED(VelOmyExchangeItems::WriteAll(crunch, query));
    const std::string condensed = crunch->GetCrunchedData().GetUTF8();
    crunch->Release();
    return made && condensed == e.query[0].bytes;
  }
  *at = VelOmyExchangeItems::FirstDifference(e.query, e.queryHeader, query, header);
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

long VelOmyRecordedSession::_Match(const std::string* pc, const VelComSidlMessage& query,
                                   std::string* why, std::string* asked) {
  _List();
  const size_t header = VelOmyExchangeItems::HeaderLengthOf(query);
  const int n = ++_Asked[pc ? *pc : std::string()];
  long next = -1;
  long nextAt = 0;
  for (size_t i = 0; i < _Exchanges.size(); ++i) {
    Exchange& e = _Exchanges[i];
    if (e.used || (pc && e.processorClass.GetUTF8() != *pc)) continue;
    long at = 0;
    if (_Same(e, query, header, &at)) {
      e.used = true;
      return long(i);
    }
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
    return -1;
  }
  Exchange& e = _Exchanges[size_t(next)];
  if (!e.queryLoaded) {
    *why = *asked + ": the recorded query " + e.queryName + " cannot be read";
    return -1;
  }
  if (e.crunched) {
    *why = *asked + " matches no recorded exchange; the next one, " + e.stem +
           ", was recorded condensed and its query text differs";
    return -1;
  }
  const size_t position = header + size_t(nextAt);
  const size_t recordedAt = e.queryHeader + size_t(nextAt);
  const std::string recorded = recordedAt < e.query.size()
                                   ? VelOmyExchangeItems::Describe(e.query[recordedAt])
                                   : std::string("nothing");
  const std::string sent = position < query.size() ? VelOmyExchangeItems::Describe(query[position])
                                                   : std::string("nothing");
  *why = *asked + " matches no recorded exchange; the next one, " + e.stem + ", differs at item " +
         std::to_string(position + 1) + ": recorded " + recorded + ", sent " + sent;
  return -1;
}

VelIComSidlInputStream_var VelOmyRecordedSession::RecordedAnswer(long e) {
  if (e < 0 || size_t(e) >= _Exchanges.size()) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return VelIComSidlInputStream_var();
  }
  Exchange& x = _Exchanges[size_t(e)];
  if (!x.answerStream) {
    VelOmyStorageHandler* storage = _Storage.GetStorageHandler();
    x.answerStream = storage ? storage->OpenStream(x.answerName, VEL_STG_READ) : nullptr;
    if (!x.answerStream) return VelIComSidlInputStream_var();
  }
  return TessalineStreamFactory::CreateInputStreamFromVelStream(x.answerStream);
}

const VelComSidlMessage* VelOmyRecordedSession::RecordedAnswerItems(long e) {
  if (e < 0 || size_t(e) >= _Exchanges.size()) return nullptr;
  Exchange& x = _Exchanges[size_t(e)];
  if (!x.answerLoaded) {
    VelOmyStorageHandler* storage = _Storage.GetStorageHandler();
    VelOmyStreamHandler* stream =
        storage ? storage->OpenStream(x.answerName, VEL_STG_READ) : nullptr;
    if (!stream) return nullptr;
    const bool read = ReadRecord(stream, &x.answer, nullptr);
    stream->Release();
    if (!read) return nullptr;
    x.answerLoaded = true;
  }
  return &x.answer;
}

const std::string& VelOmyRecordedSession::ExchangeName(long e) const {
  static const std::string none;
  if (e < 0 || size_t(e) >= _Exchanges.size()) return none;
  return _Exchanges[size_t(e)].stem;
}

VelIComSidlStreamTube* VelOmyRecordedSession::RecordNew(VelHashDico* parameters,
                                                        const VelUnicodeString& processorClass,
                                                        std::string* name) {
  _List();
  const int index = _LastIndex + 1;
  VelIComSidlStreamTube* tube =
      VelPLMRecordTubeUtils::CreateRecordedTube(_Storage, parameters, processorClass, index, 0);
  if (!tube) return nullptr;
  _LastIndex = index;
  Exchange e;
  e.processorClass = processorClass;
  e.index = index;
  e.queryName = PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceOutputMessage)
                    .ConvertToString()
                    .GetUTF8();
  e.answerName = PLMMaintenanceMessageStreamId(processorClass, index, PLMMaintenanceInputMessage)
                     .ConvertToString()
                     .GetUTF8();
  e.used = true;  // this session has had it
  e.stem = _Stem(processorClass, index);
  *name = e.stem;
  _Exchanges.push_back(std::move(e));
  return tube;
}

void VelOmyRecordedSession::Report(const std::string& exchange, HRESULT code,
                                   const std::string& text) {
  if (_Reporter) {
    _Reporter->ReportTubeError(VelUnicodeString(exchange), code, VelUnicodeString(text));
    return;
  }
  __OmyAssertionFailed(kReportFile, __LINE__, text.c_str());
}
