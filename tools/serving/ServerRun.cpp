// The server programs' options and run.
#include "ServerRun.h"

#include <signal.h>

#include <cstdio>

namespace {

// A signal handler receives only the signal number, so the running server is reached through this
// global. It holds one server, so two runs must not overlap in a process.
VelComSidlTcpServer* gServer = nullptr;

void OnSignal(int) {
  if (gServer) gServer->Stop();
}

// Installs the stopping handlers for its life, and puts back what it found.
class StopOnSignals {
 public:
  // The pointer is set before the handlers go in, so a signal arriving between the two steps
  // already finds its server.
  explicit StopOnSignals(VelComSidlTcpServer* server) {
    gServer = server;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &_term);
    sigaction(SIGINT, &action, &_int);
    // With SIGPIPE ignored, writing to a peer that has closed fails with an error instead of
    // ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &_pipe);
  }
  // Handlers are put back first and the pointer cleared last, the reverse of the constructor.
  ~StopOnSignals() {
    sigaction(SIGTERM, &_term, nullptr);
    sigaction(SIGINT, &_int, nullptr);
    sigaction(SIGPIPE, &_pipe, nullptr);
    gServer = nullptr;
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction _term {}, _int {}, _pipe {};
};

}  // namespace

VelComSidlTcpServer::Options ServerSettings::Options() const {
  VelComSidlTcpServer::Options options;
  // Seconds become milliseconds; the largest value the options accept, 86400, gives 86,400,000,
  // which fits a 32-bit int.
  options.lifetimeMs = lifetime * 1000;
  options.idleMs = idle * 1000;
  options.recordMs = record * 1000;
  options.maxConnections = maxConnections;
  options.maxConcurrent = maxConcurrent;
  // MiB become bytes: 256 << 20 is 268,435,456. The cast comes first so that the shift is done in
  // size_t.
  options.maxMemory = size_t(maxMemory) << 20;
  // Descriptor 0 is standard input; without the flag, parentFd keeps its default.
  if (endWithStdin) options.parentFd = 0;
  return options;
}

void AddServerOptions(CLI::App* app, ServerSettings& settings, bool limits) {
  app->add_option("--port", settings.port, "the loopback port to listen on (0: a free one)")
      ->check(CLI::Range(0, 65535))
      ->option_text("PORT");
  app->add_option("--lifetime", settings.lifetime, "seconds before it stops (default 600)")
      ->check(CLI::Range(1, 86400))
      ->option_text("SECONDS");
  app->add_flag("--end-with-stdin", settings.endWithStdin,
                "stop when standard input ends (the program that started it is gone)");
  // Without `limits` the options below stay unknown to the parser, and their settings keep the
  // defaults of ServerSettings.
  if (!limits) return;
  app->add_option("--idle", settings.idle,
                  "seconds a connection may wait between queries (default 30)")
      ->check(CLI::Range(1, 86400))
      ->option_text("SECONDS");
  app->add_option("--record", settings.record,
                  "seconds for one whole query, and for taking its answer (default 10)")
      ->check(CLI::Range(1, 86400))
      ->option_text("SECONDS");
  app->add_option("--max-connections", settings.maxConnections,
                  "stop after accepting this many connections")
      ->check(CLI::Range(1L, 1L << 40))
      ->option_text("N");
  app->add_option("--max-concurrent", settings.maxConcurrent,
                  "connections open at once (default 256)")
      ->check(CLI::Range(1, 65536))
      ->option_text("N");
  app->add_option("--max-memory", settings.maxMemory,
                  "MiB of records of all connections together (default 256)")
      ->check(CLI::Range(1L, 1L << 20))
      ->option_text("MIB");
}

int RunServer(const ServerSettings& settings, const VelComSidlTcpServer::Options& options,
              const std::string& program) {
  VelComSidlTcpServer server;
  if (server.Listen(settings.port) != S_OK) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", program.c_str(), settings.port);
    return 1;
  }
  // Declared after the server, so destroyed before it: no handler can reach a dead server.
  // Installed before the port is announced, so a starter may signal as soon as it reads the line.
  StopOnSignals signals(&server);
  // The port comes from the server, since settings.port may be 0.
  std::printf("PORT %d\n", server.Port());
  // Output to a pipe is buffered, and Serve runs until the stop; unflushed, the line would not
  // reach a waiting reader.
  std::fflush(stdout);
  server.Serve(options);
  return 0;
}
