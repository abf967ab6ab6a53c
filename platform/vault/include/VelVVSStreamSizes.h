// The sizes a vault computed for a list of URLs. The collection owns the
// size objects handed to it and deletes them with itself.
#ifndef VelVVSStreamSizes_h
#define VelVVSStreamSizes_h

#include <memory>
#include <vector>

#include "VelResult.h"
#include "VelVVSExport.h"
#include "VelVVSStreamSize.h"

class VEL_VAULT_API VelVVSStreamSizes {
 public:
  VelVVSStreamSizes() = default;
  VelVVSStreamSizes(const VelVVSStreamSizes&) = delete;
  VelVVSStreamSizes& operator=(const VelVVSStreamSizes&) = delete;

  // The number of sizes.
  int Size() const { return int(_sizes.size()); }
  // Takes `size` over; E_INVALIDARG for null.
  HRESULT PutStreamSize(VelVVSStreamSize* size);
  // The size at `position` (1 to Size()), or null outside that range.
  const VelVVSStreamSize* Get(int position) const;
  // The first size given for `url`, or null.
  const VelVVSStreamSize* Find(const VelVVSUrl& url) const;
  // Removes every size.
  void RemoveAll() { _sizes.clear(); }

 private:
  std::vector<std::unique_ptr<VelVVSStreamSize>> _sizes;
};

#endif
