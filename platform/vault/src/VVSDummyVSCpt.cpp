// The do-nothing soft component that vaults derive from.
#include "VVSDummyVSCpt.h"

// Gives a vault an answer for every operation, so that a derived class overrides just what it
// serves. The arguments are ignored throughout: output parameters keep what the caller had in
// them, even where the answer is a success code.
VelImplementClass(VVSDummyVSCpt, 1, VelBaseUnknown::MetaObject(), "Velnull", "VVS",
                  sizeof(VVSDummyVSCpt))

VelUnicodeString VVSDummyVSCpt::GetSiteName() { return VelUnicodeString(); }
VelUnicodeString VVSDummyVSCpt::GetVersion() { return VelUnicodeString(); }
HRESULT VVSDummyVSCpt::GetParameter(const VelUnicodeString&, VelUnicodeString&) {
  return E_NOTIMPL;
}
HRESULT VVSDummyVSCpt::SetParameter(const VelUnicodeString&, const VelUnicodeString&) {
  return E_NOTIMPL;
}

// Accepts whatever table it is given without storing it, so a vault that needs its parameters must
// override this and keep them itself.
HRESULT VVSDummyVSCpt::Init(const VelVVSUnicodeStringHashtable&) { return S_OK; }
HRESULT VVSDummyVSCpt::Terminate() { return S_OK; }

HRESULT VVSDummyVSCpt::OpenConnection(const VelVVSUrl&, VelVVSURLConnection&, unsigned long) {
  return E_NOTIMPL;
}
HRESULT VVSDummyVSCpt::DeleteStream(const VelVVSUrl&) { return E_NOTIMPL; }
// A derived class that declares just one of the two overloads hides the other from calls made
// through its own type, unless it adds a using-declaration.
HRESULT VVSDummyVSCpt::CreateCopyAsync(const VelVVSUrl&, const VelVVSUrl&) { return E_NOTIMPL; }
HRESULT VVSDummyVSCpt::CreateCopyAsync(const VelRawCollPV&, const VelRawCollPV&) {
  return E_NOTIMPL;
}
HRESULT VVSDummyVSCpt::GetStreamSizes(const VelRawCollPV&, VelVVSStreamSizes&) { return E_NOTIMPL; }
HRESULT VVSDummyVSCpt::GetStreamMD5(const VelVVSUrl&, VelUnicodeString&) { return E_NOTIMPL; }
HRESULT VVSDummyVSCpt::CheckStreamIntegrity(const VelVVSUrl&) { return E_NOTIMPL; }

// S_FALSE passes SUCCEEDED, so a caller must compare with S_OK to learn whether the document is
// there.
HRESULT VVSDummyVSCpt::Exists(const VelVVSUrl&) { return S_FALSE; }

HRESULT VVSDummyVSCpt::ComputeUrl(const VelVVSUrl&, VelVVSUrl&, unsigned long) { return E_NOTIMPL; }
HRESULT VVSDummyVSCpt::DeleteUrl(const VelVVSUrl&) { return E_NOTIMPL; }
HRESULT VVSDummyVSCpt::ReleaseUrl(const VelVVSUrl&) { return S_FALSE; }
// Succeeding with the list as it came lets a caller walk the roots without a special case for a
// vault that has none.
HRESULT VVSDummyVSCpt::GetRootUrls(VelRawCollPV&) { return S_OK; }

unsigned char VVSDummyVSCpt::IsAsynchronousTransfertAllowed() { return 0; }
HRESULT VVSDummyVSCpt::CreateTSCopy(const VelVVSUrl&, const VelVVSUrl&) { return E_NOTIMPL; }
HRESULT VVSDummyVSCpt::CreateTSSend(const VelVVSUrl&, const VelVVSUrl&) { return E_NOTIMPL; }
unsigned char VVSDummyVSCpt::SupportLargeFile() { return 0; }
HRESULT VVSDummyVSCpt::ComputeURLForLargeFileAccess(const VelVVSUrl&, VelVVSUrl&) {
  return E_NOTIMPL;
}
HRESULT VVSDummyVSCpt::ConvertHardLinkUrlToPath(const VelVVSUrl&, VelUnicodeString&) {
  return E_NOTIMPL;
}
