// The collection of document sizes a vault fills.
#include "VelVVSStreamSizes.h"

// Keeps the sizes in the order they were put, each owned by a unique_ptr, so callers must not
// delete what they handed over.
HRESULT VelVVSStreamSizes::PutStreamSize(VelVVSStreamSize* size) {
  if (!size) return E_INVALIDARG;
  _sizes.emplace_back(size);
  return S_OK;
}

const VelVVSStreamSize* VelVVSStreamSizes::Get(int position) const {
  // Positions start at 1: Get(1) answers _sizes[0].
  if (position < 1 || position > Size()) return nullptr;
  return _sizes[size_t(position - 1)].get();
}

const VelVVSStreamSize* VelVVSStreamSizes::Find(const VelVVSUrl& url) const {
  for (const auto& size : _sizes)
    if (size->GetUrl() == url) return size.get();
  return nullptr;
}
