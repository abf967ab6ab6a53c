// The server program given a keyring, under a client that sends one query
// it cannot unscramble after the other: standard error grows by one line
// per kind of report and minute, and a count, not by a line per query.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ScramblingRoad.h"
#include "VelComSidlTcpConnection.h"
#include "VelToolRun.h"

namespace {

TEST(ScrambledTcpServer, RepeatedReportsOfBadQueriesAreCountedNotWrittenEach) {
  VelTestFolder folder;
  TestKeyring keyring(folder, {7});
  const std::string errPath = folder.File("stderr");
  const int kQueries = 40;
  // It stops by itself once it has served its count of connections.
  const std::string command = std::string(BRANNOCK_BIN_DIR) + "/brannock-server --port 0 --lifetime 60" +
                              " --max-connections " + std::to_string(kQueries) + " --keyring " +
                              VelShellQuote(keyring.Path()) + " 2>" + VelShellQuote(errPath);
  FILE* server = popen(command.c_str(), "r");
  ASSERT_NE(server, nullptr);
  int port = 0;
  const bool announced = std::fscanf(server, "PORT %d", &port) == 1 && port > 0;
  int refused = 0;
  for (int i = 0; announced && i < kQueries; ++i) {
    // Each names a key the server does not hold, and is refused.
    std::string frame, answer;
    VelComSidlEncodeFrame(kVelComSidlQueryRecord, KeyedQuery(99, {Item::Binary("sealed?")}), frame);
    VelComSidlTcpConnection connection("127.0.0.1", port, 10000);
    if (connection.Exchange(frame, answer) == S_OK && answer[0] == char(kVelComSidlErrorRecord)) ++refused;
  }
  const int status = pclose(server);
  ASSERT_TRUE(announced);
  EXPECT_EQ(refused, kQueries);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string err = VelReadWholeFile(errPath);
  EXPECT_EQ(VelCountLines(err), 2u) << err;
  EXPECT_NE(err.find("99"), std::string::npos) << err;
  EXPECT_NE(err.find("brannock-server: " + std::to_string(kQueries - 1) + " more like \""),
            std::string::npos)
      << err;
}

TEST(ScrambledTcpServer, SaysItsOptionsAndVersion) {
  const std::string program = std::string(BRANNOCK_BIN_DIR) + "/brannock-server";
  struct {
    const char* arguments;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0, "--max-memory MIB"},
      {"--version", 0, "brannock-server "},
      {"--port 70000", 2, "see brannock-server --help"},
      {"--frobnicate", 2, "--frobnicate"},
  };
  for (const auto& c : cases) {
    VelToolRun run = VelRunCommand(program + " " + c.arguments + " 2>&1 </dev/null");
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << "\n" << run.out;
  }
}

}  // namespace
