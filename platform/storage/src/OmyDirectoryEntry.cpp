// Directory entries: joining and taking apart paths with '/'.
#include "OmyDirectoryEntry.h"

#include <string>

namespace {
// The path without the separators that end it (the root stays "/").
std::string Trimmed(const std::string& path) {
  // Stopping at one character is what keeps the root: "/a//" becomes "/a" and "//" becomes "/",
  // while an empty path stays empty.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}
}  // namespace

OmyDirectoryEntry::OmyDirectoryEntry(const VelUnicodeString& path) : _path(Trimmed(path.GetUTF8())) {}

OmyDirectoryEntry::OmyDirectoryEntry(const VelUnicodeString& folder, const VelUnicodeString& name) {
  std::string base = Trimmed(folder.GetUTF8());
  std::string leaf = name.GetUTF8();
  // Separators in front of the name go too, so the name always lands below the folder: "/a/" and
  // "/b/" give "/a/b", and a name of "/" gives just "/a".
  size_t start = 0;
  while (start < leaf.size() && leaf[start] == '/') ++start;
  leaf = Trimmed(leaf.substr(start));
  if (base.empty())
    _path = leaf;
  else if (leaf.empty())
    _path = base;
  else if (base == "/")
    _path = "/" + leaf;
  else
    _path = base + "/" + leaf;
}

OmyDirectoryEntry::OmyDirectoryEntry(const OmyDirectoryEntry& folder, const VelUnicodeString& name)
    : OmyDirectoryEntry(folder.GetPath(), name) {}

// The stored path has no separator at its end, so the last '/' stands before the leaf. "a//b"
// gives "a", "/a" gives "/", and a bare "a" gives ".". An empty path and the root fail, leaving
// the argument unchanged.
HRESULT OmyDirectoryEntry::GetContainigDirectory(OmyDirectoryEntry& folder) const {
  const std::string& path = _path.GetUTF8();
  if (path.empty() || path == "/") return E_FAIL;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder._path = ".";
  } else {
    size_t end = slash;
    while (end > 0 && path[end - 1] == '/') --end;
    folder._path = end == 0 ? std::string("/") : path.substr(0, end);
  }
  return S_OK;
}
