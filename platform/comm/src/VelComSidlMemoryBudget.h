// The memory that the server's connections may hold for their records, all
// together: a connection leases the bytes of a record before it holds them
// and gives them back when done, so that many large or slow records cannot
// take the process down; a lease that does not fit is refused.
#ifndef VelComSidlMemoryBudget_h
#define VelComSidlMemoryBudget_h

#include <cstddef>

class VelComSidlMemoryBudget {
 public:
  explicit VelComSidlMemoryBudget(size_t limit) : _limit(limit) {}

  // Takes `bytes` from the budget; false (and nothing taken) when they do not fit.
  bool Lease(size_t bytes) {
    if (bytes > _limit - _used) return false;
    _used += bytes;
    return true;
  }
  void Return(size_t bytes) { _used -= bytes < _used ? bytes : _used; }
  size_t Used() const { return _used; }
  size_t Left() const { return _limit - _used; }
  size_t Limit() const { return _limit; }

 private:
  size_t _limit;
  size_t _used = 0;
};

#endif
