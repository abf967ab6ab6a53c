/*
 * Makes a uniquely named folder under the system's temporary directory, deletes it when the object
 * goes, and moves whole files in and out as raw bytes.
 */
#include "VelTestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

VelTestFolder::VelTestFolder() {
  std::string base = std::filesystem::temp_directory_path().string() + "/brannock-XXXXXX";
  // mkdtemp rewrites the six X's in place, so base holds the real name only afterwards.
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  _path = base;
}

VelTestFolder::~VelTestFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}

std::string VelReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool VelWriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}
