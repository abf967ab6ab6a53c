// Named binary data of a session, kept in memory for offline work: the
// content of a caller's binary stream is copied in under a name and copied
// back, whole, into another stream on request. It is the data extension of
// the session record managers for VelIOmyOfflineDataAccess; nothing is
// written to disk.
#ifndef VelOmyDefaultOfflineDataAccess_h
#define VelOmyDefaultOfflineDataAccess_h

#include "VelIOmyOfflineDataAccess.h"
#include "VelOmxBaseMap.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyDefaultOfflineDataAccess : public VelIOmyOfflineDataAccess {
  VelDeclareClass;

 public:
  VelOmyDefaultOfflineDataAccess();
  // Lets go of every stored copy.
  ~VelOmyDefaultOfflineDataAccess() override;

  // Keeps a private copy of the whole content of `data` under `name`,
  // replacing an earlier one; the caller's position in `data` is left as it
  // was. E_UNEXPECTED (reported) for a null stream; a stream failure is
  // reported and passed on, and nothing is stored.
  HRESULT SetData(const VelUnicodeString& name, VelIOmxBinaryStream* data) override;
  HRESULT HasData(const VelUnicodeString& name) override;
  // Writes the whole stored content at `data`'s position: S_OK; S_FALSE
  // (`data` untouched) for a name never stored; E_UNEXPECTED (reported) for
  // a null stream; a stream failure reported and passed on.
  HRESULT GetData(const VelUnicodeString& name, VelIOmxBinaryStream* data) override;

 private:
  VelOmxMapContext _Context(const VelUnicodeString* name, VelIOmxBinaryStream* value) const;

  VelOmxBaseMap _Store;
};

#endif
