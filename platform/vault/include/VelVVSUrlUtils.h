// Operations on vault URLs that no single URL owns.
#ifndef VelVVSUrlUtils_h
#define VelVVSUrlUtils_h

#include "VelResult.h"
#include "VelVVSExport.h"
#include "VelVVSUrl.h"

class VEL_VAULT_API VelVVSUrlUtils {
 public:
  // The URL of the document `reference` names, placed under `root`: the
  // root's protocol and site, and the reference's identifier below the
  // root's own identifier (if it has one). E_INVALIDARG and `url` unchanged
  // when the root has no protocol: there is no vault to place it in.
  static HRESULT MergeUrlFromReference(const VelVVSUrl& reference, const VelVVSUrl& root,
                                       VelVVSUrl& url);
};

#endif
