// brannock-server: the server of the TCP live tube. It listens on the
// loopback address only, answers each query record with its items echoed,
// and announces its port on standard output as "PORT <n>".
//
//   brannock-server [--port N] [--lifetime SECONDS] [--idle SECONDS]
//                   [--record SECONDS] [--max-connections N]
//                   [--max-concurrent N] [--max-memory MIB] [--end-with-stdin]
//                   [--keyring FILE]
//
// --idle bounds the time a connection may wait between queries (default
// 30 s), --record the time for one whole query and for taking its answer
// (default 10 s), --max-concurrent the connections open at once (default
// 256), --max-memory the record bytes of all connections together (default
// 256 MiB). It stops on SIGTERM or SIGINT, after its lifetime (default
// 600 s), after accepting its count of connections and serving them, and,
// with --end-with-stdin, when its standard input ends (the program that
// started it, holding the other end of a pipe, is gone).
//
// Given a keyring (--keyring, or the setting BRANNOCK_SCRAMBLING_KEYRING),
// it answers scrambled queries with scrambled answers: the binaries of a
// query whose session header names a key are unscrambled, echoed and
// scrambled again; a query it cannot unscramble gets an error record.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "VelComSidlTcpServer.h"
#include "VelPLMKeyring.h"
#include "VelPLMScrambledAnswerer.h"

static VelComSidlTcpServer* gServer = nullptr;

static void OnSignal(int) {
  if (gServer) gServer->Stop();
}

// What --help prints (the manual page is made from it too).
static const char kUsage[] =
    "The test server of the TCP live tube, on the loopback address only\n"
    "Usage: brannock-server [OPTIONS]\n"
    "\n"
    "It answers each query record with its items echoed, and prints its port on standard output\n"
    "as \"PORT <n>\".\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Display program version information and exit\n"
    "  --port N                    the port (0, the default: a free one)\n"
    "  --lifetime S                stop after S seconds (default 600)\n"
    "  --idle S                    close a connection with no query begun after S seconds (default 30)\n"
    "  --record S                  a query must arrive whole, and its answer be taken, within S seconds\n"
    "                              (default 10)\n"
    "  --max-concurrent N          connections open at once (default 256)\n"
    "  --max-memory MIB            the record memory of all connections together (default 256)\n"
    "  --max-connections N         stop accepting after N connections, and end when they have closed\n"
    "  --end-with-stdin            end when standard input ends\n"
    "  --keyring FILE              answer scrambled queries with keys of FILE (or the setting\n"
    "                              BRANNOCK_SCRAMBLING_KEYRING)\n"
    "\n"
    "It stops on SIGTERM or SIGINT, after its lifetime, or after its count of connections.\n";

static bool ReadNumber(const char* text, long low, long high, long* value) {
  if (!text) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *value = v;
  return true;
}

int main(int argc, char** argv) {
  long port = 0, lifetime = 600, idle = 30, record = 10, connections = 1000000;
  long concurrent = 256, memory = 256;
  bool endWithStdin = false;
  const char* keyringPath = nullptr;
  for (int i = 1; i < argc; i += 2) {
    const char* option = argv[i];
    if (!std::strcmp(option, "-h") || !std::strcmp(option, "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(option, "--version")) {
      std::puts("brannock-server " BRANNOCK_VERSION);
      return 0;
    }
    if (!std::strcmp(option, "--end-with-stdin")) {
      endWithStdin = true;
      --i;  // a flag without a value
      continue;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = false;
    if (!std::strcmp(option, "--port")) ok = ReadNumber(value, 0, 65535, &port);
    else if (!std::strcmp(option, "--lifetime")) ok = ReadNumber(value, 1, 86400, &lifetime);
    else if (!std::strcmp(option, "--idle")) ok = ReadNumber(value, 1, 86400, &idle);
    else if (!std::strcmp(option, "--record")) ok = ReadNumber(value, 1, 86400, &record);
    else if (!std::strcmp(option, "--max-connections")) ok = ReadNumber(value, 1, 1L << 40, &connections);
    else if (!std::strcmp(option, "--max-concurrent")) ok = ReadNumber(value, 1, 65536, &concurrent);
    else if (!std::strcmp(option, "--max-memory")) ok = ReadNumber(value, 1, 1L << 20, &memory);
    else if (!std::strcmp(option, "--keyring")) ok = (keyringPath = value) != nullptr && *value;
    if (!ok) {
      std::fprintf(stderr, "brannock-server: bad option %s %s\n", option, value ? value : "");
      return 2;
    }
  }

  // The keyring is read once, before the server listens.
  std::shared_ptr<VelPLMKeyring> keyring;
  const char* setting = std::getenv(VelPLMKeyring::kSetting);
  if (keyringPath || (setting && *setting)) {
    keyring = std::make_shared<VelPLMKeyring>();
    std::string why;
    if (FAILED(keyringPath ? keyring->Load(keyringPath, &why) : keyring->LoadFromSetting(&why))) {
      std::fprintf(stderr, "brannock-server: %s\n", why.c_str());
      return 1;
    }
  }

  VelComSidlTcpServer server;
  if (server.Listen(int(port)) != S_OK) {
    std::fprintf(stderr, "brannock-server: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  gServer = &server;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("PORT %d\n", server.Port());
  std::fflush(stdout);

  VelComSidlTcpServer::Options options;
  options.lifetimeMs = int(lifetime * 1000);
  options.idleMs = int(idle * 1000);
  options.recordMs = int(record * 1000);
  options.maxConnections = connections;
  options.maxConcurrent = int(concurrent);
  options.maxMemory = size_t(memory) << 20;
  if (endWithStdin) options.parentFd = 0;
  if (keyring) {
    const VelPLMScrambledAnswerer answerer(keyring);
    options.answer = [answerer](const VelComSidlMessage& query, VelComSidlMessage& answer) {
      return answerer.Answer(query, answer);
    };
  }
  server.Serve(options);
  gServer = nullptr;
  return 0;
}
