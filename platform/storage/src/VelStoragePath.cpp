// Checked against the path SQLite will use: the folder with its links
// resolved, then the file's own name.
#include "VelStoragePath.h"

#include <limits.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>

// Measures the file's name against its folder's file system and the resolved path against SQLite's
// default VFS, so that an over-long one fails with a reason before any file is made. Uri is
// independent of these checks and only escapes a path for SQLite's URI parser.
HRESULT VelStoragePath::Check(const std::string& path, bool writable, std::string* reason) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf answers -1 for no limit or an error, and the name then passes; with a limit of 255,
  // 247 bytes pass and 248 fail.
  if (writable && nameMax > 0 && name.size() + kJournalSuffix > size_t(nameMax)) {
    *reason = "cannot be used: its name is too long for its journal beside it (" + std::to_string(name.size()) +
              " bytes, at most " + std::to_string(size_t(nameMax) - kJournalSuffix) + ")";
    return E_INVALIDARG;
  }
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  size_t pathMax = vfs ? size_t(vfs->mxPathname) : 512;
  char* resolved = ::realpath(folder.c_str(), nullptr);
  // When realpath fails, the folder's length as given is counted; the 1 is the slash before the
  // name.
  size_t full = (resolved ? std::string(resolved).size() : folder.size()) + 1 + name.size();
  std::free(resolved);
  if (full + kJournalSuffix > pathMax) {
    *reason = "cannot be used: its path is too long for SQLite (" + std::to_string(full) + " bytes, at most " +
              std::to_string(pathMax - kJournalSuffix) + ")";
    return E_INVALIDARG;
  }
  return S_OK;
}

std::string VelStoragePath::Uri(const std::string& path, const std::string& query) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // Unsigned keeps both hex indexes within 0 to 15 for bytes above 127; a space (0x20) becomes
  // %20, and an escaped ? cannot start the query early.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '.' || c == '-' || c == '_' || c == '~';
    if (plain) {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?" + query;
}
