// The audit record of one recorded exchange.
#include "VelOmyExchangeLog.h"

#include <string>

#include "VelOmyExchangeClock.h"

// Collects the sizes and the duration of one exchange and hands them to the factory's log as a
// single record. The first QueryBegun starts the time, and the end of the answer writes the
// record. If the answer never ends, the destructor writes what is known by then.
VelOmyExchangeLog::VelOmyExchangeLog(VelIOmyTubeFactory* factory,
                                     const VelUnicodeString& processorClass, int index)
    : _Factory(factory), _ProcessorClass(processorClass), _Index(index) {}

VelOmyExchangeLog::~VelOmyExchangeLog() { _Write(); }

void VelOmyExchangeLog::QueryBegun() {
  if (_HasBegun) return;
  _HasBegun = true;
  _Begun = VelOmyExchangeClock::Current().MonotonicMicroseconds();
}

void VelOmyExchangeLog::QueryEnded(size_t items, size_t bytes) {
  _QueryItems = items;
  _QueryBytes = bytes;
}

void VelOmyExchangeLog::AnswerEnded(size_t items, size_t bytes) {
  _AnswerItems = items;
  _AnswerBytes = bytes;
  _Write();
}

// _Written keeps the destructor from logging a second time after AnswerEnded. An exchange whose
// query never began is logged with duration 0.
void VelOmyExchangeLog::_Write() {
  if (_Written || !_Factory) return;
  _Written = true;
  const long long micros =
      _HasBegun ? (long long)(VelOmyExchangeClock::Current().MonotonicMicroseconds() - _Begun) : 0;
  VelListValVelUnicodeString items;
  const std::string values[][2] = {
      {"ProcessorClass", _ProcessorClass.GetUTF8()},
      {"Index", std::to_string(_Index)},
      {"QueryItems", std::to_string(_QueryItems)},
      {"QueryBytes", std::to_string(_QueryBytes)},
      {"AnswerItems", std::to_string(_AnswerItems)},
      {"AnswerBytes", std::to_string(_AnswerBytes)},
      {"DurationMicroseconds", std::to_string(micros)},
  };
  // The log takes a flat list in which each name is followed by its value: the seven pairs become
  // fourteen entries.
  for (const auto& pair : values) {
    items.Append(pair[0]);
    items.Append(pair[1]);
  }
  _Factory->AddLogInfos("Perfo", "RecordedExchange", items);
}
