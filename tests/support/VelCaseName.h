// Test support: parameterized cases named after their `what` text, every
// character a test name may not hold turned into '_'.
#ifndef VelCaseName_h
#define VelCaseName_h

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct VelCaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.what;
    for (char& c : name)
      if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
  }
};

#endif
