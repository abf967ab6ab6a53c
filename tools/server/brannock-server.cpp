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
// scrambled again; a query it cannot unscramble gets an error record, and
// its report one line on standard error, the repeats of a minute counted
// in one line.
//
// Exit status: 0 once it stopped, 1 when it cannot start, 2 a usage error.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "ServerRun.h"
#include "VelComSidlReportLines.h"
#include "VelPLMKeyring.h"
#include "VelPLMScrambledAnswerer.h"

#ifndef BRANNOCK_VERSION
#define BRANNOCK_VERSION "0.1"
#endif

int main(int argc, char** argv) {
  CLI::App app{"The test server of the TCP live tube, on the loopback address only", "brannock-server"};
  app.footer("It answers each query record with its items echoed (scrambled ones under the key they "
             "name, given a keyring), and prints its port on standard output as \"PORT <n>\". It "
             "stops on SIGTERM or SIGINT, after its lifetime, or after its count of connections.");
  app.set_version_flag("--version", std::string("brannock-server ") + BRANNOCK_VERSION);
  ServerSettings settings;
  AddServerOptions(&app, settings, true);
  std::string keyringPath;
  app.add_option("--keyring", keyringPath,
                 "the scrambling keyring (default: the setting BRANNOCK_SCRAMBLING_KEYRING)")
      ->option_text("FILE");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "brannock-server: %s (see brannock-server --help)\n", e.what());
    return 2;
  }

  // Reports go to standard error, each kind once a minute and then counted.
  VelComSidlReportLines reports("brannock-server");
  reports.Install();

  // The keyring is read once, before the server listens.
  std::shared_ptr<VelPLMKeyring> keyring;
  const char* setting = std::getenv(VelPLMKeyring::kSetting);
  if (!keyringPath.empty() || (setting && *setting)) {
    keyring = std::make_shared<VelPLMKeyring>();
    std::string why;
    if (FAILED(!keyringPath.empty() ? keyring->Load(keyringPath, &why)
                                    : keyring->LoadFromSetting(&why))) {
      std::fprintf(stderr, "brannock-server: %s\n", why.c_str());
      return 1;
    }
  }

  VelComSidlTcpServer::Options options = settings.Options();
  if (keyring) {
    const VelPLMScrambledAnswerer answerer(keyring);
    options.answer = [answerer](const VelComSidlMessage& query, VelComSidlMessage& answer) {
      return answerer.Answer(query, answer);
    };
  }
  return RunServer(settings, options, "brannock-server");
}
