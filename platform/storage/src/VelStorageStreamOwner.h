// Writes a stream of a storage file back into the row it came from, and
// keeps the file alive while the stream is open.
#ifndef VelStorageStreamOwner_h
#define VelStorageStreamOwner_h

#include <cstdint>
#include <memory>
#include <string>

#include "VelStorageFile.h"
#include "VelStream.h"

class VelStorageStreamOwner : public VelStreamOwner {
 public:
  VelStorageStreamOwner(std::shared_ptr<VelStorageFile> file, int64_t parent, int64_t id, std::string name)
      : file(std::move(file)), parent(parent), id(id), key(id), name(std::move(name)) {}
  HRESULT WriteBack(VelStream* stream) override { return file->WriteBack(parent, &id, name, stream->Bytes()); }
  HRESULT WriteBackTogether(VelStream* const* streams, size_t count) override;
  const void* GroupKey() const override { return file.get(); }

  std::shared_ptr<VelStorageFile> file;
  int64_t parent;
  int64_t id;         // the row id once the row is in the file
  const int64_t key;  // the id the stream was opened with (provisional for a new one)
  std::string name;
};

#endif
