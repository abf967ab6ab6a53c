// Test support: whether the file a report names is a source of the
// repository, named by its path with folders joined by "\" and without the
// extension ("platform\runtime\src\VelSystem" for
// platform/runtime/src/VelSystem.cpp), as every library's sources name
// themselves. Needs BRANNOCK_SOURCE_DIR, which every test program has.
#ifndef VelReportSource_h
#define VelReportSource_h

#include <sys/stat.h>

#include <fstream>
#include <string>

inline bool VelNamesARepositorySource(const std::string& file) {
  const size_t name = file.rfind('\\') == std::string::npos ? 0 : file.rfind('\\') + 1;
  if (file.empty() || file.find('/') != std::string::npos ||
      file.find('.', name) != std::string::npos)  // "/" or an extension: another style
    return false;
  std::string path = std::string(BRANNOCK_SOURCE_DIR) + "/" + file;
  for (size_t i = std::string(BRANNOCK_SOURCE_DIR).size() + 1; i < path.size(); ++i)
    if (path[i] == '\\') path[i] = '/';
  struct stat info;
  for (const char* extension : {".cpp", ".h"})
    if (stat((path + extension).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  return false;
}

// The text of line `line` of the source a report names ("" when there is
// no such source or line): the check or call that made the report.
inline std::string VelReportSourceLine(const std::string& file, int line) {
  std::string path = std::string(BRANNOCK_SOURCE_DIR) + "/" + file;
  for (size_t i = std::string(BRANNOCK_SOURCE_DIR).size() + 1; i < path.size(); ++i)
    if (path[i] == '\\') path[i] = '/';
  for (const char* extension : {".cpp", ".h"}) {
    std::ifstream in(path + extension);
    std::string text;
    for (int n = 1; in && std::getline(in, text); ++n)
      if (n == line) return text;
  }
  return "";
}

#endif
