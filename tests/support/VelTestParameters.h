// Test support: the connection parameters of a tube, held as texts that live
// as long as the dictionary that points at them.
#ifndef VelTestParameters_h
#define VelTestParameters_h

#include <map>
#include <string>
#include <utility>

#include "VelHashDico.h"

class VelTestParameters {
 public:
  VelTestParameters() = default;
  // The dictionary points into the texts: a copy points into its own.
  VelTestParameters(const VelTestParameters& other) { *this = other; }
  VelTestParameters& operator=(const VelTestParameters& other) {
    if (this == &other) return *this;
    _values.clear();
    _dico.RemoveAll();
    for (const std::string& key : other._dico.Keys()) Set(key.c_str(), other._values.at(key));
    return *this;
  }

  VelTestParameters& Set(const char* key, std::string value) {
    _values[key] = std::move(value);
    _dico.Insert(key, const_cast<char*>(_values[key].c_str()));
    return *this;
  }
  VelHashDico* Get() { return &_dico; }

 private:
  std::map<std::string, std::string> _values;
  VelHashDico _dico;
};

#endif
