// Counting one side of a recorded exchange for its audit record.
#include "VelOmyExchangeMeter.h"

#include "VelOmyRecordingReport.h"

// Counts the items and value bytes of one side of an exchange and passes the totals to the shared
// log at EndStream. It keeps no values, and its calls all answer S_OK, so counting adds no failure
// of its own.
VelImplementClass(VelOmyExchangeMeter, 1, VelIComSidlOutputStream::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyExchangeMeter))

    VelOmyExchangeMeter::VelOmyExchangeMeter(std::shared_ptr<VelOmyExchangeLog> log, Side side)
    : _Log(std::move(log)), _Side(side) {}

VelOmyExchangeMeter::~VelOmyExchangeMeter() = default;

HRESULT VelOmyExchangeMeter::BeginStream() {
  // Only the query side starts the time, so the duration runs from the query's start to the
  // answer's end.
  if (_Side == Query && _Log) _Log->QueryBegun();
  return S_OK;
}

HRESULT VelOmyExchangeMeter::WriteDouble(double) {
  ++_Items;
  _Bytes += 8;
  return S_OK;
}

HRESULT VelOmyExchangeMeter::WriteInt(int) {
  ++_Items;
  _Bytes += 4;
  return S_OK;
}

HRESULT VelOmyExchangeMeter::WriteString(const VelUnicodeString& value) {
  ++_Items;
  _Bytes += value.GetUTF8().size();
  return S_OK;
}

HRESULT VelOmyExchangeMeter::WriteBinary(const char*, int length) {
  // A binary may come in several writes, closed by an empty one.
  if (length > 0) {
    // Each non-empty piece counts as one item: pieces of 60 and 40 bytes and an empty close give
    // two items and 100 bytes.
    ++_Items;
    _Bytes += size_t(length);
  }
  return S_OK;
}

HRESULT VelOmyExchangeMeter::EndStream() {
  if (!_Log) return S_OK;
  if (_Side == Query)
    _Log->QueryEnded(_Items, _Bytes);
  else
    _Log->AnswerEnded(_Items, _Bytes);
  return S_OK;
}
