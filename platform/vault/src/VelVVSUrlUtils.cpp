// Placing a referenced document under a vault's root.
#include "VelVVSUrlUtils.h"

// Joins the root's identifier and the reference's with "/" when both are non-empty, so "a" and "b"
// give "a/b"; a root without protocol leaves `url` unchanged.
HRESULT VelVVSUrlUtils::MergeUrlFromReference(const VelVVSUrl& reference, const VelVVSUrl& root,
                                              VelVVSUrl& url) {
  if (root.GetProtocol().IsEmpty()) return E_INVALIDARG;
  VelUnicodeString identifier = root.GetIdentifier();
  if (!reference.GetIdentifier().IsEmpty()) {
    if (!identifier.IsEmpty()) identifier += "/";
    identifier += reference.GetIdentifier();
  }
  url = VelVVSUrl(root.GetProtocol(), root.GetSite(), identifier);
  return S_OK;
}
