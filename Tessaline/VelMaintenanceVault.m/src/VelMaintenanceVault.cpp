// The maintenance vault: the session's local vault storage served to the
// virtual-vault layer, one stream per document.
#include "VelMaintenanceVault.h"

#include <memory>
#include <new>
#include <string_view>

#include "VelOmySessionRecordServices.h"
#include "VelOmyStreamLockBytesHandler.h"
#include "VelMaintenanceVaultReport.h"
#include "VelVVSUrlUtils.h"

// Serves URLs from the session's local vault storage, taking a URL's identifier as the name of a
// stream there. Init has to succeed first: it builds the root URL from the parameters, and Exists
// and ComputeUrl compare and merge against that root. OpenConnection and Exists check the
// identifier with IsStreamName before they open the storage, and they give back their storage
// reference before returning. GetStreamSizes gets its sizes through OpenConnection, and ComputeUrl
// asks Exists whether a place is taken. Setting parameters and deleting answer E_NOTIMPL.
static const char kReportFile[] = VEL_MAINTENANCE_VAULT_SOURCE(VelMaintenanceVault);

VelImplementClass(VelMaintenanceVault, 1, VVSDummyVSCpt::MetaObject(), "Velnull", "Tessaline",
                  sizeof(VelMaintenanceVault))
VelAddTIERow(VelIVVSSoftComponent, VelMaintenanceVault);
VelAddTIERow(VelIVVSSoftComponentLifeCycle, VelMaintenanceVault);
VelAddTIERow(VelIVVSVaultAccess, VelMaintenanceVault);
VelAddTIERow(VelIVVSVaultQuery, VelMaintenanceVault);
VelAddTIERow(VelIVVSVaultUrlLifeCycleManager, VelMaintenanceVault);

namespace {
// The local vault storage is opened readable and writable.
constexpr unsigned long kLocalVaultMode = 2;
// The storage runtime's longest element name.
constexpr size_t kMaxStreamNameBytes = 4096;

const char kSchemaKey[] = "FVS.Schema";
const char kNotAStreamName[] = "The URL's identifier does not name a stream";

// The session's local vault storage, one reference for the caller; null,
// reported at the caller's `line` (each operation keeps a report of its
// own), when there is none to open.
VelOmyStorageHandler* OpenLocalVault(int line) {
  VelOmyStorageHandler* storage = VelOmySessionRecordServices::OpenLocalVaultStorage(kLocalVaultMode);
  if (!storage) __OmyAssertionFailed(kReportFile, line, "OpenLocalVaultStorage failed");
  return storage;
}
}  // namespace

VelMaintenanceVault::VelMaintenanceVault() = default;

VelMaintenanceVault::~VelMaintenanceVault() {
  delete _parameters;
  _parameters = nullptr;
}

// The limit counts UTF-8 bytes, not characters: a name of 4096 ASCII letters passes, but one of
// 2049 two-byte letters has 4098 bytes and is refused.
bool VelMaintenanceVault::IsStreamName(const VelUnicodeString& identifier) {
  const std::string_view name(identifier.GetUTF8());
  if (name.empty() || name.size() > kMaxStreamNameBytes) return false;
  // The length 3 keeps the NUL in the searched set; built from the literal alone, the view would
  // end before it and look only for the two slashes.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // Two dots are refused anywhere in the name, so "a.b" passes and "a..b" does not.
  return name.find("..") == std::string_view::npos;
}

VelUnicodeString VelMaintenanceVault::GetSiteName() {
  return VelUnicodeString("Wyr.LocalVaultSite");
}

VelUnicodeString VelMaintenanceVault::GetVersion() { return VelUnicodeString("1.1.1.1"); }

// Fails until Init has run once, and then looks in the vault's own table.
HRESULT VelMaintenanceVault::GetParameter(const VelUnicodeString& key, VelUnicodeString& value) {
  if (!_parameters) return E_FAIL;
  return _parameters->GetString(key, value);
}

// The parameters change only through Init, which replaces the whole table.
HRESULT VelMaintenanceVault::SetParameter(const VelUnicodeString&, const VelUnicodeString&) {
  return E_NOTIMPL;
}

HRESULT VelMaintenanceVault::Init(const VelVVSUnicodeStringHashtable& parameters) {
  // The copy is made before the old table is deleted, so a call that passes the vault's own table
  // still reads live memory, and a failed allocation leaves the old table in place.
  auto* copy = new VelVVSUnicodeStringHashtable(parameters);
  delete _parameters;
  _parameters = copy;
  VelUnicodeString schema;
  if (FAILED(_parameters->GetString(kSchemaKey, schema))) return E_FAIL;
  // A schema that cannot be a URL protocol would leave the vault without a
  // root while answering success.
  VelVVSUrl root;
  if (FAILED(root.BuildFromText(schema + ":///"))) {
    __OmyAssertionFailed(kReportFile, __LINE__, "FVS.Schema is not a URL protocol");
    return E_INVALIDARG;
  }
  // Assigned only once the text has parsed, so a refused schema leaves the earlier root unchanged.
  _root = root;
  return S_OK;
}

HRESULT VelMaintenanceVault::Terminate() { return S_OK; }

HRESULT VelMaintenanceVault::OpenConnection(const VelVVSUrl& url, VelVVSURLConnection& connection,
                                            unsigned long /*openMode*/) {
  const VelUnicodeString& name = url.GetIdentifier();
  if (!IsStreamName(name)) {
    __OmyAssertionFailed(kReportFile, __LINE__, kNotAStreamName);
    return E_INVALIDARG;
  }
  VelOmyStorageHandler* storage = OpenLocalVault(__LINE__);
  if (!storage) return E_FAIL;
  VelOmyStreamLockBytesHandler* handler = nullptr;
  try {
    handler = new VelOmyStreamLockBytesHandler(storage, name);
  } catch (const std::bad_alloc&) {
    // Caught here so that the storage reference below is still released when there is no memory
    // for the handler.
    handler = nullptr;
  }
  storage->Release();  // the handler holds its own reference
  if (!handler) {
    __OmyAssertionFailed(kReportFile, __LINE__, "VelOmyStreamLockBytesHandler");
    return E_FAIL;
  }
  HRESULT hr = connection.InitWith(url, handler);
  // The creation reference is dropped before the result is looked at, so success and failure both
  // release it.
  handler->Release();
  if (FAILED(hr)) {
    __OmyAssertionFailed(kReportFile, __LINE__, "Connection init failed");
    // The caller sees E_FAIL whatever code InitWith gave.
    return E_FAIL;
  }
  return hr;
}

HRESULT VelMaintenanceVault::DeleteStream(const VelVVSUrl&) { return E_NOTIMPL; }

// Takes an empty `sizes` only. An entry that is null, cannot be opened or cannot be measured is
// skipped and the loop goes on, so one bad URL does not cost the others their sizes.
HRESULT VelMaintenanceVault::GetStreamSizes(const VelRawCollPV& urls, VelVVSStreamSizes& sizes) {
  if (sizes.Size() != 0) return E_INVALIDARG;
  const int count = urls.Size();
  int sized = 0;
  // The collection counts from 1, so the last entry is urls[count].
  for (int i = 1; i <= count; ++i) {
    const auto* entry = static_cast<const VelVVSUrl*>(urls[i]);
    if (!entry) continue;
    VelVVSURLConnection connection;
    if (FAILED(OpenConnection(*entry, connection, 0))) continue;
    VelILockBytes2_var lockBytes;
    lockBytes.Attach(connection.GetILockBytes2());
    if (!lockBytes) continue;
    if (SUCCEEDED(lockBytes->Attach(0, 0, 0, 0))) {
      STATSTG stat;
      if (SUCCEEDED(lockBytes->Stat(&stat, VEL_STATFLAG_NONAME))) {
        // Rounds up to whole kilobytes: 0 bytes give 0, 1 gives 1, 1024 give 1 and 1025 give 2.
        // Dividing first avoids the overflow that adding 1023 to a very large size would cause.
        const uint64_t kilobytes = stat.cbSize / 1024 + (stat.cbSize % 1024 ? 1 : 0);
        // A size that does not fit the count is left out rather than cut.
        if (kilobytes <= UINT32_MAX) {
          // Held by a unique_ptr so that an entry the collection refuses is freed here.
          auto size = std::make_unique<VelVVSStreamSize>(*entry, uint32_t(kilobytes));
          if (SUCCEEDED(sizes.PutStreamSize(size.get()))) {
            size.release();  // the collection owns it now
            ++sized;
          }
        }
      }
    }
    lockBytes->Detach(0);
  }
  // With three URLs, three sizes give S_OK, one or two give S_FALSE and none gives E_FAIL. An
  // empty list gives S_OK, since both counts are 0.
  if (sized == count) return S_OK;
  return sized ? S_FALSE : E_FAIL;
}

// S_FALSE means either another protocol or no such stream. It is a success code, so a caller must
// compare with S_OK rather than use SUCCEEDED.
HRESULT VelMaintenanceVault::Exists(const VelVVSUrl& url) {
  // Tested first, so a URL of another protocol is answered without a name check or opening the
  // storage.
  if (url.GetProtocol() != _root.GetProtocol()) return S_FALSE;
  if (!IsStreamName(url.GetIdentifier())) {
    __OmyAssertionFailed(kReportFile, __LINE__, kNotAStreamName);
    return E_INVALIDARG;
  }
  VelOmyStorageHandler* storage = OpenLocalVault(__LINE__);
  if (!storage) return E_FAIL;
  HRESULT hr = storage->HasStream(url.GetIdentifier()) ? S_OK : S_FALSE;
  storage->Release();
  return hr;
}

// Gives the merged URL with S_OK when Exists does not find it. When the stream is already there,
// the answer is S_FALSE and a URL merged without the reference's identifier. `url` is left
// untouched on failure.
HRESULT VelMaintenanceVault::ComputeUrl(const VelVVSUrl& reference, VelVVSUrl& url,
                                        unsigned long /*flags*/) {
  VelVVSUrl merged;
  HRESULT hr = VelVVSUrlUtils::MergeUrlFromReference(reference, _root, merged);
  if (FAILED(hr)) return hr;
  hr = Exists(merged);
  // A vault that cannot tell whether the document is there has no URL to give.
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    VelVVSUrl place;
    // Keeps the protocol and site of the reference but passes an empty identifier, so the name
    // already in use is not handed back.
    hr = VelVVSUrlUtils::MergeUrlFromReference(
        VelVVSUrl(reference.GetProtocol(), reference.GetSite(), VelUnicodeString()), _root, place);
    if (FAILED(hr)) return hr;
    url = place;
    return S_FALSE;
  }
  url = merged;
  return S_OK;
}

HRESULT VelMaintenanceVault::DeleteUrl(const VelVVSUrl&) { return E_NOTIMPL; }

// The vault records nothing when it computes a URL, so there is nothing to undo; S_FALSE still
// counts as success.
HRESULT VelMaintenanceVault::ReleaseUrl(const VelVVSUrl&) { return S_FALSE; }

HRESULT VelMaintenanceVault::GetRootUrls(VelRawCollPV& urls) {
  // Appends a copy, so the list never points at _root itself; entries already in it stay.
  urls.Append(new VelVVSUrl(_root));
  return S_OK;
}
