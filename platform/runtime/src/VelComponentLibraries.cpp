// Component libraries loaded on demand: a library that offers components to
// be created by name, but that a program does not link, announces them in a
// file "<library file>.components" of the folder "brannock/components" below
// the runtime library's folder, one class name a line ('#' starts a comment).
// When a class name is not known yet, the runtime loads the library that
// announces it, by its plain file name from its own folder only, so that no
// outside input can name a file to load.
#include "VelComponentLibraries.h"

#include <dirent.h>
#include <dlfcn.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "VelDictionary.h"
#include "VelRuntimeReport.h"

namespace {

const char kReportFile[] = VEL_RUNTIME_SOURCE(VelComponentLibraries);
const char kSuffix[] = ".components";
// The announcements' folder, below the runtime library's folder. It is kept
// apart from the libraries so that ldconfig never reads the text files.
const char kAnnouncementFolder[] = "/brannock/components";

// The folder of the runtime library itself.
std::string RuntimeFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&VelInstantiateComponent), &info) || !info.dli_fname)
    return std::string();
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A library file name that stays inside the folder: no separator, not a
// dot name, nothing but the plain characters of a file name.
bool PlainLibraryName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() > 255) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) return false;
  }
  return name.size() > 3 && name.find(".so") != std::string::npos;
}

// True when the announcement file lists `className`.
bool Announces(const std::string& path, const std::string& className) {
  std::ifstream in(path);
  std::string line;
  for (int n = 0; n < 100000 && std::getline(in, line); ++n) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    if (line.compare(first, last - first + 1, className) == 0) return true;
  }
  return false;
}

std::mutex gMutex;
std::set<std::string> gLoaded;  // libraries already loaded (or refused) once

}  // namespace

bool VelLoadComponentLibraryFor(const char* className) {
  if (!className || !*className) return false;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return false;
  std::lock_guard<std::mutex> lock(gMutex);
  const std::string announcements = folder + kAnnouncementFolder;
  DIR* dir = ::opendir(announcements.c_str());
  if (!dir) return false;
  std::set<std::string> announcing;
  const size_t suffix = sizeof kSuffix - 1;
  while (dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.size() <= suffix || file.compare(file.size() - suffix, suffix, kSuffix) != 0) continue;
    const std::string library = file.substr(0, file.size() - suffix);
    if (!PlainLibraryName(library) || gLoaded.count(library)) continue;
    if (Announces(announcements + "/" + file, className)) announcing.insert(library);
  }
  ::closedir(dir);
  bool loaded = false;
  for (const std::string& library : announcing) {
    gLoaded.insert(library);
    // Never unloaded: its components may outlive any caller.
    const std::string path = folder + "/" + library;
    if (::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
      loaded = true;
    } else {
      const char* why = ::dlerror();
      const std::string message = "component library " + library + " cannot be loaded: " +
                                  (why ? why : "unknown reason");
      __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
    }
  }
  return loaded;
}
