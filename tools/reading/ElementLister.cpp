// The walk over the elements of a storage.
#include "ElementLister.h"

#include "ReportTrap.h"
#include "VelUnicodeString.h"

namespace {
// No storage of a recording holds this many elements; a walk that goes on
// longer is going round in circles.
constexpr uint64_t kMaxElements = 50000000;

}  // namespace

ElementLister::ElementLister(VelStorage* storage) : _storage(storage) {}

ElementLister::Step ElementLister::Next(StorageElement& element) {
  if (_done) return _reason.empty() ? Step::End : Step::Failed;
  if (!_storage) {
    _done = true;
    _reason = "no storage to list";
    return Step::Failed;
  }
  ReportTrap trap;
  const size_t mark = trap.Mark();
  STATSTG found;
  const int result = _storage->EnumElements(found, _restart);
  _restart = 0;
  if (trap.ReportedSince(mark)) {
    _done = true;
    _reason = trap.ReasonSince(mark);
    return Step::Failed;
  }
  if (result != 0) {
    _done = true;
    return Step::End;
  }
  if (++_steps > kMaxElements) {
    _done = true;
    _reason = "the list of elements does not end";
    return Step::Failed;
  }
  VelUnicodeString name;
  name.BuildFromChar16(found.pwcsName());
  element.name = name.GetUTF8();
  element.isStream = found.type == STGTY_STREAM;
  element.size = found.cbSize;
  if (found.type != STGTY_STREAM && found.type != STGTY_STORAGE) {
    _done = true;
    _reason = "an element of unknown type " + std::to_string(found.type);
    return Step::Failed;
  }
  return Step::Element;
}
