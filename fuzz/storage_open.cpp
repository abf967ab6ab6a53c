// Fuzz target: opens the fuzzed bytes as a storage file and reads every
// element of it (storages to a bounded depth, every stream whole), then
// opens it for writing and writes into it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "VelOmyStorageHandler.h"
#include "VelReport.h"

namespace {

// Reports are expected here; they must not flood the output.
class QuietSink : public VelReportSink {
 public:
  void OnAssertion(const char*, int, const char*) override {}
  // Unlike an assertion, which is ignored, a fatal report traps, so the fuzzer records that input
  // as a crash.
  void OnFatal(const char*, const char*, int) override { __builtin_trap(); }
};

// Recurses from the root at depth 0; storages at depths 0 to 8 are listed, and one at depth 9
// returns at once, which bounds the recursion.
void ReadAll(VelOmyStorageHandler* storage, int depth) {
  VelStorage* platform = storage->GetStorage();
  if (!platform || depth > 8) return;
  STATSTG element;
  // Only the first call passes restart as 1; later calls continue the listing. The cap of 10000
  // elements per storage ends a listing that never finishes.
  for (int restart = 1, count = 0; count < 10000 && platform->EnumElements(element, restart) == 0;
       restart = 0, ++count) {
    VelUnicodeString name;
    name.BuildFromChar16(element.name.c_str());
    if (element.type == STGTY_STORAGE) {
      if (VelOmyStorageHandler* sub = storage->OpenStorage(name, VEL_STG_READ, 1)) {
        ReadAll(sub, depth + 1);
        sub->Release();
      }
    } else if (VelOmyStreamHandler* stream = storage->OpenStream(name, VEL_STG_READ)) {
      char buffer[4096];
      uint32_t read = 0;
      // A successful read of zero bytes also ends the loop, otherwise it could spin forever.
      while (stream->Read(buffer, sizeof buffer, &read) == S_OK && read) {
      }
      stream->Release();
      storage->HasStream(name);
    }
  }
}

// The process id keeps fuzzers running in parallel off each other's file.
std::string Path() {
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/storage_open_fuzz_%d.stg", int(getpid()));
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietSink sink;
  static bool installed = (VelSetReportSink(&sink), true);
  (void)installed;
  std::string path = Path();
  // Side files left by an earlier input must go too, or they could be applied to the new bytes.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
  {
    VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_READ, 1);
    ReadAll(root, 0);
    root->Release();
  }
  {
    VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_READWRITE, 1);
    if (VelOmyStorageHandler* sub = root->OpenStorage("Messages", VEL_STG_READWRITE, 1)) {
      if (VelOmyStreamHandler* stream = sub->OpenStream("0001_P_Output", VEL_STG_READWRITE)) {
        // Writes at most 512 bytes: a 2000-byte input gives its first 512.
        stream->GetStream()->Write(data, uint32_t(size < 512 ? size : 512), nullptr);
        stream->Release();
      }
      sub->Release();
    }
    // Walks the tree again through the writable handle, after the write.
    ReadAll(root, 0);
    root->Release();
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
  return 0;
}
