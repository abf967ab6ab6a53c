// The first reading of a recording for its report.
#include "SessionScan.h"

#include <unordered_map>

#include "ExchangeSide.h"

// Walks the indexed exchanges once, numbers each processor class on first sight and reads every
// side that is present for its size and soundness. Results are added to the members, so a second
// Run would add to the first. Damage is counted without limit but listed only up to
// kMaxDamageListed.
void SessionScan::_Damage(const std::string& name, const std::string& reason, size_t exchange) {
  ++_damagedCount;
  if (_damaged.size() < kMaxDamageListed) _damaged.push_back({name, reason, exchange});
}

void SessionScan::Run(const RecordingFile& file, const ExchangeIndex& index, bool showSecrets) {
  std::unordered_map<std::string, uint32_t> classIds;
  Progress progress("report");
  uint64_t done = 0;
  _facts.reserve(index.Exchanges().size());
  for (const Exchange& exchange : index.Exchanges()) {
    ExchangeFacts facts;
    auto found = classIds.find(exchange.processorClass);
    if (found == classIds.end()) {
      // The id is the size before the push below, so it equals the position the class then takes;
      // the two lines must keep this order.
      found = classIds.emplace(exchange.processorClass, uint32_t(_classes.size())).first;
      _classes.push_back({exchange.processorClass, 0});
    }
    facts.classId = found->second;
    ++_classes[facts.classId].exchanges;
    for (const StreamEntry* entry : {exchange.query ? &*exchange.query : nullptr,
                                     exchange.answer ? &*exchange.answer : nullptr,
                                     exchange.callStack ? &*exchange.callStack : nullptr}) {
      if (!entry) continue;
      const SideFacts side = ExchangeSide::Read(file, *entry, showSecrets);
      _bytes += side.bytes;
      if (!side.Sound()) {
        facts.damaged = true;
        // The facts are pushed after their sides are read, so size() + 1 is this exchange's
        // position from 1.
        _Damage(entry->name, side.reason, _facts.size() + 1);
      }
      if (entry->kind == StreamKind::Query) {
        facts.hasQuery = true;
        facts.queryBytes = side.bytes;
        facts.crunched = side.crunched;
        facts.scrambled = side.scrambled;
      } else if (entry->kind == StreamKind::Answer) {
        facts.hasAnswer = true;
        facts.answerBytes = side.bytes;
      }
      progress.Step(++done, _bytes);
    }
    _facts.push_back(facts);
  }
  for (const StreamEntry& entry : index.LogInfos()) _times.AddLogInfoName(entry.name);
}
