// The fault VFS loaded into a program that knows nothing of it (LD_PRELOAD),
// so that the command-line tools meet failing file-system calls too.
//   BRANNOCK_FAULT="KIND NTH once|persistent"   KIND as FaultKindName, with '_' for ' '
//   BRANNOCK_FAULT_LOG=PATH                     gets, at exit, the number of calls failed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../FaultVfs.h"

namespace {

FaultVfs* g_vfs = nullptr;

__attribute__((constructor)) void Install() {
  const char* setting = std::getenv("BRANNOCK_FAULT");
  if (!setting) return;
  char kind[32] = {0};
  long long nth = 0;
  char how[16] = {0};
  if (std::sscanf(setting, "%31s %lld %15s", kind, &nth, how) != 3) return;
  for (char* c = kind; *c; ++c)
    if (*c == '_') *c = ' ';
  for (int k = 0; k < kFaultKinds; ++k) {
    if (std::strcmp(FaultKindName(FaultKind(k)), kind) != 0) continue;
    g_vfs = new FaultVfs();
    g_vfs->Arm(FaultKind(k), nth, std::strcmp(how, "persistent") == 0 ? FaultVfs::kForever : 1);
  }
}

__attribute__((destructor)) void Report() {
  const char* log = std::getenv("BRANNOCK_FAULT_LOG");
  if (!g_vfs || !log) return;
  if (FILE* f = std::fopen(log, "w")) {
    std::fprintf(f, "%lld\n", static_cast<long long>(g_vfs->Failed()));
    std::fclose(f);
  }
}

}  // namespace
