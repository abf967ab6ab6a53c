// A recording file opened for reading: its root storage and its
// "Messages" storage, the list of its streams, and each stream opened by
// its stored name. Every failure comes with its reason in one line (the
// storage runtime's own words, without the file name it repeats).
#ifndef RecordingFile_h
#define RecordingFile_h

#include <string>
#include <vector>

#include "ElementLister.h"
#include "StreamEntry.h"
#include "VelOmyStorageHandler.h"

class RecordingFile {
 public:
  RecordingFile() = default;
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Opens `path` for reading ("-": standard input). S_OK; E_FAIL when it is no storage file (or
  // cannot be read) or holds no "Messages" storage: Reason() says which.
  // With `needMessages` false a storage without "Messages" opens too;
  // `checkWhole` has the open check every page and row of the file.
  HRESULT Open(const std::string& path, bool needMessages = true, bool checkWhole = false);
  const std::string& Path() const { return _path; }  // the path opened
  const std::string& Reason() const { return _reason; }

  VelOmyStorageHandler* Root() const { return _root; }
  VelOmyStorageHandler* Messages() const { return _messages; }

  // Every stream of "Messages", in the storage's order (sub-storages are
  // left out). E_FAIL with Reason() when the list cannot be read whole.
  HRESULT ListStreams(std::vector<StreamEntry>& entries);

  // The stream `name` of "Messages" for reading, one reference for the
  // caller; null with `reason` set when it cannot be opened.
  VelOmyStreamHandler* OpenStream(const std::string& name, std::string* reason) const;
  // The same in any storage of the file.
  VelOmyStreamHandler* OpenStream(VelOmyStorageHandler* storage, const std::string& name,
                                  std::string* reason) const;

  // The stored name that `name` means in "Messages": itself when such a
  // stream exists, else the form the library writes for the identifier it
  // names; "" when neither is there.
  std::string StoredName(const std::string& name) const;

  // Reads `stream` through from its start, so that the storage checks every
  // byte; "" when it reads whole, else why it does not.
  std::string ReadThrough(VelOmyStreamHandler* stream) const;

  // A report of the storage runtime without the "Storage file "PATH": " it starts with.
  std::string CleanReason(const std::string& reason) const { return StorageReason(reason, _path); }
  // The same for a file of any path.
  static std::string StorageReason(const std::string& reason, const std::string& path);

 private:
  std::string _path;
  std::string _reason;
  VelOmyStorageHandler* _root = nullptr;
  VelOmyStorageHandler* _messages = nullptr;
};

#endif
