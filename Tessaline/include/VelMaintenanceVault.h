// The maintenance vault: a soft component of the virtual-vault layer that
// serves the streams of the session's local vault storage. A URL whose
// protocol is the vault's schema names, by its identifier, one stream of
// that storage; a connection reaches the stream's bytes through lock bytes.
// The vault keeps no storage open between calls. It is created by name
// through its creation extension and used through its five interfaces.
#ifndef VelMaintenanceVault_h
#define VelMaintenanceVault_h

#include "VVSDummyVSCpt.h"
#include "VelComponent.h"
#include "VelIVVSSoftComponent.h"
#include "VelIVVSSoftComponentLifeCycle.h"
#include "VelIVVSVaultAccess.h"
#include "VelIVVSVaultQuery.h"
#include "VelIVVSVaultUrlLifeCycleManager.h"
#include "VelVVSUnicodeStringHashtable.h"
#include "VelVVSUrl.h"

#include "BrannockExport.h"

class BRANNOCK_API VelMaintenanceVault : public VVSDummyVSCpt {
  VelDeclareClass;

 public:
  VelMaintenanceVault();
  ~VelMaintenanceVault() override;

  // VelIVVSSoftComponent
  VelUnicodeString GetSiteName() override;
  VelUnicodeString GetVersion() override;
  // E_FAIL before Init; then the parameter table's answer.
  HRESULT GetParameter(const VelUnicodeString& key, VelUnicodeString& value) override;
  HRESULT SetParameter(const VelUnicodeString& key, const VelUnicodeString& value) override;

  // VelIVVSSoftComponentLifeCycle
  // Keeps a copy of `parameters`; the schema "FVS.Schema" S makes the root S:///.
  HRESULT Init(const VelVVSUnicodeStringHashtable& parameters) override;
  HRESULT Terminate() override;

  // VelIVVSVaultAccess
  HRESULT OpenConnection(const VelVVSUrl& url, VelVVSURLConnection& connection,
                         unsigned long openMode) override;
  HRESULT DeleteStream(const VelVVSUrl& url) override;
  // S_OK when every URL got a size, S_FALSE when some did, E_FAIL when none did.
  HRESULT GetStreamSizes(const VelRawCollPV& urls, VelVVSStreamSizes& sizes) override;

  // VelIVVSVaultQuery
  HRESULT Exists(const VelVVSUrl& url) override;

  // VelIVVSVaultUrlLifeCycleManager
  // S_OK with the reference placed under the root; S_FALSE with the root's
  // place when that document already exists.
  HRESULT ComputeUrl(const VelVVSUrl& reference, VelVVSUrl& url, unsigned long flags) override;
  HRESULT DeleteUrl(const VelVVSUrl& url) override;
  HRESULT ReleaseUrl(const VelVVSUrl& url) override;
  HRESULT GetRootUrls(VelRawCollPV& urls) override;

  // Whether `identifier` can name a stream of the local vault storage: 1 to
  // 4096 bytes, no '/', '\', "..", or zero byte. Anything else came from
  // outside and must not reach the storage.
  static bool IsStreamName(const VelUnicodeString& identifier);

 private:
  VelVVSUrl _root;
  VelVVSUnicodeStringHashtable* _parameters = nullptr;
};

#endif
