// Streams written back together must all belong to this owner's file.
#include "VelStorageStreamOwner.h"

#include <vector>

HRESULT VelStorageStreamOwner::WriteBackTogether(VelStream* const* streams, size_t count) {
  std::vector<VelStorageFile::WriteBackItem> items;
  for (size_t i = 0; i < count; ++i) {
    auto* owner = dynamic_cast<VelStorageStreamOwner*>(streams[i]->_Owner());
    if (!owner || owner->file != file) return E_INVALIDARG;
    items.push_back({owner->parent, &owner->id, &owner->name, &streams[i]->Bytes()});
  }
  return file->WriteBackTogether(items.data(), items.size());
}
