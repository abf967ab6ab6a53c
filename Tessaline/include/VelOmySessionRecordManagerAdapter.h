// The base of the session record managers that record or replay: it keeps
// the record data path a client sets, opens the record storage at that path
// and its sub-storages "Messages", "LocalSave" and "LocalVault", and derives
// the cache folder "Cache" beside the record data. A derived class says what
// the session does (GetRecordMode) and hears of each new path
// (_OnPathToRecordDataSet).
//
// The manager keeps the record storage and the local vault storage open for
// its lifetime and closes them when it goes. A handler on either of them
// that a caller still holds then answers every use with a failure and a
// report; handlers on "Messages" and "LocalSave" close their own storages
// and go on working.
#ifndef VelOmySessionRecordManagerAdapter_h
#define VelOmySessionRecordManagerAdapter_h

#include "VelIOmySessionRecordManager.h"
#include "VelOmyStorageHandler.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmySessionRecordManagerAdapter : public VelIOmySessionRecordManager {
  VelDeclareClass;

 public:
  // Closes the local vault storage, then the record storage.
  ~VelOmySessionRecordManagerAdapter() override;

  RecordMode GetRecordMode() override = 0;
  // E_INVALIDARG (nothing changes, the hook is not called) unless `path`
  // names an existing file this process may write; otherwise the path is
  // kept and the hook's result is the answer. A storage already open stays
  // the one the opens use.
  HRESULT SetPathToRecordData(const char* path) override;
  // The entry "Cache" of the folder that holds the record data; `path` is
  // left unchanged on failure (E_UNEXPECTED without a record data path).
  HRESULT GetPathToCache(VelUnicodeString& path) override;
  // Handlers on the sub-storages, one reference for the caller; null when
  // no path is set or the storage cannot be opened (reported for the local
  // vault only). "LocalVault" is opened once; later calls give a new
  // handler on it whatever the mode.
  VelOmyStorageHandler* OpenLocalSaveStorage(unsigned long mode) override;
  VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode) override;
  VelOmyStorageHandler* OpenMessageStorage() override;

 protected:
  VelOmySessionRecordManagerAdapter();
  // A copy takes the record data path only and opens storages of its own
  // on first use: each manager closes exactly the storages it opened.
  VelOmySessionRecordManagerAdapter(const VelOmySessionRecordManagerAdapter& other);
  // Takes `other`'s path; the storages this manager opened stay its own.
  VelOmySessionRecordManagerAdapter& operator=(const VelOmySessionRecordManagerAdapter& other);

  // Called with the new record data path once it is kept.
  virtual HRESULT _OnPathToRecordDataSet(const VelUnicodeString& path) = 0;
  // A handler on the record storage (one reference for the caller), made at
  // the record data path on first use; null without a path. The handler's
  // storage is null when the file could not be opened (the next call tries
  // again).
  VelOmyStorageHandler* _OpenRecordStorage();
  // Whether `path` is a folder (false, reported, when it cannot be asked).
  unsigned char _IsADirectory(const char* path);

  // The record data path as set, empty before SetPathToRecordData.
  const VelUnicodeString& _GetPathToRecordData() const { return _PathToRecordData; }

 private:
  VelOmyStorageHandler* _OpenSubStorage(const VelUnicodeString& name, unsigned long mode,
                                        unsigned char handlerCloses);

  // The two storages the manager keeps, each through a handler of its own
  // (closing flag 0), so that the storage objects outlive every handler
  // given out even when a caller closes one of them.
  VelOmyStorageHandler* _RecordStorage;
  VelOmyStorageHandler* _LocalVaultStorage;
  VelUnicodeString _PathToRecordData;
};

#endif
