// Handles on streams. A storage stream's bytes are written back by the
// stream itself when its last handle lets it go (see VelStorageFile), so a
// handle only drops its share.
#include "VelOmyStreamHandler.h"

#include <algorithm>
#include <vector>

VelOmyStreamHandler::VelOmyStreamHandler() : _stream(std::make_shared<VelStream>()) {}

VelOmyStreamHandler::VelOmyStreamHandler(std::string bytes)
    : _stream(std::make_shared<VelStream>(std::move(bytes))) {}

VelOmyStreamHandler::VelOmyStreamHandler(std::shared_ptr<VelStream> stream)
    : _stream(stream ? std::move(stream) : std::make_shared<VelStream>()) {}

VelOmyStreamHandler::~VelOmyStreamHandler() = default;

HRESULT VelOmyStreamHandler::CommitStreams(VelOmyStreamHandler* const* handlers, int count) {
  if (count < 0 || (count > 0 && !handlers)) return E_INVALIDARG;
  // The dirty streams that have an owner, grouped by storage file.
  std::vector<VelStream*> pending;
  for (int i = 0; i < count; ++i) {
    if (!handlers[i]) continue;
    VelStream* stream = handlers[i]->GetStream();
    if (stream->IsDirty() && stream->_Owner() &&
        std::find(pending.begin(), pending.end(), stream) == pending.end())
      pending.push_back(stream);
  }
  HRESULT result = S_OK;
  while (!pending.empty()) {
    const void* key = pending.front()->_Owner()->GroupKey();
    std::vector<VelStream*> group;
    for (auto it = pending.begin(); it != pending.end();) {
      if ((*it)->_Owner()->GroupKey() == key) {
        group.push_back(*it);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    HRESULT hr = group.size() == 1 ? group[0]->Commit()
                                   : group[0]->_Owner()->WriteBackTogether(group.data(), group.size());
    if (SUCCEEDED(hr)) {
      for (VelStream* stream : group) stream->_SetClean();
    } else if (SUCCEEDED(result)) {
      result = hr;
    }
  }
  return result;
}

HRESULT VelStreamOwner::WriteBackTogether(VelStream* const* streams, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    HRESULT hr = streams[i]->Commit();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
