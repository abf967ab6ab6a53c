// The offline data access: named copies of binary streams in memory.
#include "VelOmyDefaultOfflineDataAccess.h"

#include "VelOmxMemoryStream.h"
#include "VelOmxSmartReference.h"
#include "VelOmyReport.h"
#include "VelOmySessionRecordManagerAdapter.h"
#include "VelWOmxBinaryStream.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyDefaultOfflineDataAccess);

// The meta-class members by hand: besides the default manager, the class
// extends the session record manager base, so that every manager derived
// from it carries the offline data access too. The base's meta-class is
// retrieved here (not only looked up) so that the order in which the
// library's static initialisers run does not matter.
VelMetaClass* VelOmyDefaultOfflineDataAccess::meta_object = nullptr;
VelMetaClass* VelOmyDefaultOfflineDataAccess::MetaObject() {
  if (!meta_object) {
    meta_object = fct_RetrieveMetaObject("VelOmyDefaultOfflineDataAccess", DataExtension,
                                         VelIOmyOfflineDataAccess::MetaObject(), "VelOmySessionDefaultManager",
                                         "Tessaline", sizeof(VelOmyDefaultOfflineDataAccess));
    meta_object->SetExtensionOf(VelOmySessionRecordManagerAdapter::MetaObject());
  }
  return meta_object;
}
const char* VelOmyDefaultOfflineDataAccess::ClassName() { return MetaObject()->ClassName(); }
const VelIID& VelOmyDefaultOfflineDataAccess::ClassId() { return MetaObject()->ClassId(); }
VelBaseUnknown* VelOmyDefaultOfflineDataAccess::CreateItself() { return nullptr; }
VelMetaClass* VelOmyDefaultOfflineDataAccess::GetMetaObject() const { return MetaObject(); }
const char* VelOmyDefaultOfflineDataAccess::IsA() const { return ClassName(); }
int VelOmyDefaultOfflineDataAccess::IsAKindOf(const char* name) const {
  return MetaObject()->IsAKindOf(name) ? 1 : 0;
}

VelAddBOAExtensionRow(VelIOmyOfflineDataAccess, VelOmyDefaultOfflineDataAccess);

namespace {
constexpr int kMapSize = 8;
}

VelOmyDefaultOfflineDataAccess::VelOmyDefaultOfflineDataAccess()
    : _Store(VelOmxDefaultCollecManager<VelUnicodeString>::manager, com_manager, kMapSize, kMapSize) {}

VelOmyDefaultOfflineDataAccess::~VelOmyDefaultOfflineDataAccess() { _Store.RemoveAll(_Context(nullptr, nullptr)); }

VelOmxMapContext VelOmyDefaultOfflineDataAccess::_Context(const VelUnicodeString* name,
                                                          VelIOmxBinaryStream* value) const {
  return VelOmxMapContext(VelOmxDefaultCollecManager<VelUnicodeString>::manager, com_manager, kMapSize, name,
                          value);
}

HRESULT VelOmyDefaultOfflineDataAccess::SetData(const VelUnicodeString& name, VelIOmxBinaryStream* data) {
  if (!data) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelOmxSmartReference copy(VelOmxMemoryStream::Create(nullptr, -1), 0);
  if (!copy) {
    VelOmyReport();
    return E_FAIL;
  }
  // The whole content is copied, wherever the caller's position stands.
  uint64_t position = 0;
  HRESULT hr = data->SeekRaw(0, VEL_STREAM_SEEK_CUR, &position);
  if (SUCCEEDED(hr)) hr = data->SeekRaw(0, VEL_STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  VelWOmxBinaryStream source(data);
  VelWOmxBinaryStream target(copy.Get());
  const HRESULT copied = target.WriteStream(source);
  const HRESULT restored = data->SeekRaw(int64_t(position), VEL_STREAM_SEEK_SET, nullptr);
  if (FAILED(copied)) {
    VelOmyReport();
    return copied;
  }
  if (FAILED(restored)) {
    VelOmyReport();
    return restored;
  }
  return _Store.Replace(_Context(&name, copy.Get())) ? S_OK : S_FALSE;
}

HRESULT VelOmyDefaultOfflineDataAccess::HasData(const VelUnicodeString& name) {
  return _Store.Locate(_Context(&name, nullptr), 0) ? S_OK : S_FALSE;
}

HRESULT VelOmyDefaultOfflineDataAccess::GetData(const VelUnicodeString& name, VelIOmxBinaryStream* data) {
  if (!data) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  auto* stored = static_cast<VelIOmxBinaryStream*>(_Store.Locate(_Context(&name, nullptr), 0));
  if (!stored) return S_FALSE;
  // Every copy starts from the beginning, however often it is asked for.
  VelWOmxBinaryStream source(stored);
  HRESULT hr = source.Seek(OMX_SEEK_BEG, 0);
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  VelWOmxBinaryStream target(data);
  hr = target.WriteStream(source);
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  return S_OK;
}
