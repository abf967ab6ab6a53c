// Test support: a fresh temporary folder per test, removed with its content.
#ifndef VelTestFolder_h
#define VelTestFolder_h

#include <string>

class VelTestFolder {
 public:
  VelTestFolder();
  ~VelTestFolder();
  VelTestFolder(const VelTestFolder&) = delete;
  VelTestFolder& operator=(const VelTestFolder&) = delete;

  const std::string& Path() const { return _path; }
  // Path() joined with `name`.
  std::string File(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

// Reads a whole file (empty when missing).
std::string VelReadWholeFile(const std::string& path);
// Writes a whole file; false on failure.
bool VelWriteWholeFile(const std::string& path, const std::string& bytes);

#endif
