// What the tools' server programs share (brannock-server and `brannock
// serve`): their options on the command line, and their run. A run binds
// 127.0.0.1:PORT, announces "PORT <n>" on standard output, serves until
// SIGTERM or SIGINT, its lifetime, or (with --end-with-stdin) the end of
// its standard input, and puts back the signal handling it found.
#ifndef ServerRun_h
#define ServerRun_h

#include <string>

#include <CLI/CLI.hpp>

#include "VelComSidlTcpServer.h"

struct ServerSettings {
  int port = 0;
  int lifetime = 600;              // seconds
  int idle = 30;                   // seconds a connection may wait between queries
  int record = 10;                 // seconds for one whole query, and for taking its answer
  long maxConnections = 1000000;   // accepted before the server stops
  int maxConcurrent = 256;         // open at once
  long maxMemory = 256;            // MiB of records of all connections together
  bool endWithStdin = false;

  // The server's options from these settings.
  VelComSidlTcpServer::Options Options() const;
};

// Adds --port, --lifetime and --end-with-stdin to `app`, and with `limits`
// --idle, --record, --max-connections, --max-concurrent and --max-memory.
void AddServerOptions(CLI::App* app, ServerSettings& settings, bool limits);

// Serves with `options` on the port of `settings`. 0 once it stopped; 1
// when it cannot listen (the error line, after `program` and ": ", is
// written to standard error).
int RunServer(const ServerSettings& settings, const VelComSidlTcpServer::Options& options,
              const std::string& program);

#endif
