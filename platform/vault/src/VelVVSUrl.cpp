// Vault URLs and their text form.
#include "VelVVSUrl.h"

#include <string>
#include <string_view>

namespace {
// Splits a URL text into its three parts and joins them again. BuildFromText works on views of the
// text and assigns the members only after every check has passed, while the three-part constructor
// stores its arguments unchecked.
bool HasControlByte(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}
}  // namespace

VelVVSUrl::VelVVSUrl(const VelUnicodeString& text) { BuildFromText(text); }

VelVVSUrl::VelVVSUrl(const VelUnicodeString& protocol, const VelUnicodeString& site,
                     const VelUnicodeString& identifier)
    : _protocol(protocol), _site(site), _identifier(identifier) {}

HRESULT VelVVSUrl::BuildFromText(const VelUnicodeString& text) {
  const std::string_view all(text.GetUTF8());
  if (all.find('\0') != std::string_view::npos) return E_INVALIDARG;
  const size_t mark = all.find("://");
  if (mark == std::string_view::npos || mark == 0) return E_INVALIDARG;
  const std::string_view protocol = all.substr(0, mark);
  if (protocol.find_first_of(":/\\") != std::string_view::npos || HasControlByte(protocol))
    return E_INVALIDARG;
  std::string_view rest = all.substr(mark + 3);
  const size_t slash = rest.find('/');
  const std::string_view site = rest.substr(0, slash);
  if (site.find('\\') != std::string_view::npos || HasControlByte(site)) return E_INVALIDARG;
  const std::string_view identifier =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  _protocol = VelUnicodeString(protocol);
  _site = VelUnicodeString(site);
  _identifier = VelUnicodeString(identifier);
  return S_OK;
}

VelUnicodeString VelVVSUrl::GetText() const {
  return _protocol + "://" + _site + "/" + _identifier;
}
