// Named binary data of a session kept for offline work: a caller stores the
// content of a binary stream under a name and has it copied back later.
#ifndef VelIOmyOfflineDataAccess_h
#define VelIOmyOfflineDataAccess_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelIOmxBinaryStream.h"
#include "VelUnicodeString.h"
#include "VelVar.h"

class VEL_STORAGE_API VelIOmyOfflineDataAccess : public VelBaseUnknown {
  VelDeclareInterface;

  // Keeps a copy of `data`'s content under `name`.
  virtual HRESULT SetData(const VelUnicodeString& name, VelIOmxBinaryStream* data) = 0;
  // S_OK when `name` is kept, S_FALSE when not.
  virtual HRESULT HasData(const VelUnicodeString& name) = 0;
  // Copies the content kept under `name` into `data`; S_FALSE when none is.
  virtual HRESULT GetData(const VelUnicodeString& name, VelIOmxBinaryStream* data) = 0;
};

// Holds one reference on the offline data access.
typedef VelVar<VelIOmyOfflineDataAccess> VelIOmyOfflineDataAccess_var;

#endif
