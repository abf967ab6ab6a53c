// A vault URL: a protocol (the schema of the vault that serves it), a site
// and an identifier, written "protocol://site/identifier". A vault's root
// has an empty site and identifier ("S:///"). The text form is taken as it
// is: nothing is decoded, so an identifier is exactly the bytes after the
// site's slash.
#ifndef VelVVSUrl_h
#define VelVVSUrl_h

#include "VelResult.h"
#include "VelUnicodeString.h"
#include "VelVVSExport.h"

class VEL_VAULT_API VelVVSUrl {
 public:
  // The empty URL: no protocol, site or identifier.
  VelVVSUrl() = default;
  // The URL written in `text`; the empty URL when `text` is not one (use
  // BuildFromText to learn why).
  explicit VelVVSUrl(const VelUnicodeString& text);
  // The URL protocol://site/identifier, from its three parts.
  VelVVSUrl(const VelUnicodeString& protocol, const VelUnicodeString& site,
            const VelUnicodeString& identifier);
  // Copies the three parts.
  VelVVSUrl(const VelVVSUrl&) = default;
  // Replaces the three parts.
  VelVVSUrl& operator=(const VelVVSUrl&) = default;

  // Parses "protocol://site/identifier" (the slash and identifier may be
  // left out). The protocol must be 1 or more bytes without ':', '/', '\'
  // or control bytes, the site holds no '/', '\' or control bytes, and the
  // text holds no zero byte. E_INVALIDARG and the URL unchanged otherwise.
  HRESULT BuildFromText(const VelUnicodeString& text);
  // "protocol://site/identifier".
  VelUnicodeString GetText() const;

  // The protocol (the schema, "S" of "S:///name").
  const VelUnicodeString& GetProtocol() const { return _protocol; }
  // The site, empty for a local vault.
  const VelUnicodeString& GetSite() const { return _site; }
  // The identifier: the document's name.
  const VelUnicodeString& GetIdentifier() const { return _identifier; }
  // True when all three parts are empty.
  bool IsEmpty() const { return _protocol.IsEmpty() && _site.IsEmpty() && _identifier.IsEmpty(); }

  // True when the three parts are the same.
  bool operator==(const VelVVSUrl& other) const {
    return _protocol == other._protocol && _site == other._site && _identifier == other._identifier;
  }
  // True when a part differs.
  bool operator!=(const VelVVSUrl& other) const { return !(*this == other); }

 private:
  VelUnicodeString _protocol;
  VelUnicodeString _site;
  VelUnicodeString _identifier;
};

#endif
