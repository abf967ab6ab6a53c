// A storage of a storage file: one element row (or the root), with the
// enumeration position. Counted: one reference while it is open (Close
// drops it) and one per handler that uses it; the last one deletes it.
#ifndef VelSqlStorage_h
#define VelSqlStorage_h

#include <atomic>
#include <memory>
#include <string>

#include "VelStorage.h"
#include "VelStorageFile.h"

class VelSqlStorage : public VelStorage {
 public:
  // An open storage (one reference, the open one).
  VelSqlStorage(std::shared_ptr<VelStorageFile> file, int64_t id, std::string name, bool writable);

  int EnumElements(STATSTG& element, int restart) override;
  HRESULT Close(int flag) override;

  void Retain() { _references.fetch_add(1); }
  void Drop() {
    if (_references.fetch_sub(1) == 1) delete this;
  }

  // The sub-storage `name`, made when missing and writable; one reference.
  VelSqlStorage* OpenStorage(const std::string& name, bool writable);
  // The stream `name`, made when missing and writable; shared with its other handlers.
  std::shared_ptr<VelStream> OpenStream(const std::string& name, bool writable);
  // S_OK when the stream `name` is here, S_FALSE when not, or a failure.
  HRESULT HasStream(const std::string& name);

  bool IsClosed() const { return _closed; }
  VelStorageFile* File() const { return _file.get(); }

 private:
  ~VelSqlStorage() override = default;
  // False (after a report) when the storage is closed or the name unusable.
  bool _CheckUse(const std::string& name, int line);

  std::shared_ptr<VelStorageFile> _file;
  int64_t _id;
  std::string _name;
  bool _writable;
  bool _closed = false;
  int64_t _position = 0;  // the id of the element enumerated last
  std::atomic<int> _references{1};
};

#endif
