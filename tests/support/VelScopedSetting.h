// Test support: an environment setting for the length of a scope: set to
// `value` (or unset for null), and put back as it was when the scope ends.
#ifndef VelScopedSetting_h
#define VelScopedSetting_h

#include <cstdlib>
#include <string>

class VelScopedSetting {
 public:
  VelScopedSetting(const char* name, const char* value) : _name(name) {
    const char* old = std::getenv(name);
    _had = old != nullptr;
    if (old) _old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~VelScopedSetting() {
    if (_had)
      setenv(_name.c_str(), _old.c_str(), 1);
    else
      unsetenv(_name.c_str());
  }
  VelScopedSetting(const VelScopedSetting&) = delete;
  VelScopedSetting& operator=(const VelScopedSetting&) = delete;

 private:
  std::string _name, _old;
  bool _had = false;
};

#endif
