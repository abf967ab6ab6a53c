// The brannock tool under failing file-system calls: recording past a
// file-size limit says which exchanges are not stored and exits non-zero
// (never killed by SIGXFSZ, never "recorded" for what is not there); reading
// with the Nth call of a kind failing (the fault VFS preloaded into the
// tool) gives, for ls, dump and verify, the whole output with status 0, or
// one error line and a non-zero status, never a part that passes for the
// whole.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FaultVfs.h"
#include "PLMMaintenanceMessageStorage.h"
#include "VelCaseName.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyTubeRecorder.h"
#include "VelTestFolder.h"
#include "VelToolRun.h"

namespace {

using ToolRun = VelToolRun;

// Runs brannock with `arguments`, `environment` added, and, when not
// negative, a file-size limit of `fileSize` bytes.
ToolRun Brannock(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 long fileSize = -1) {
  ToolRun run;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (fileSize >= 0) {
      struct rlimit limit = {rlim_t(fileSize), rlim_t(fileSize)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(120);
    }
    for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
    std::string program = std::string(BRANNOCK_BIN_DIR) + "/brannock";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct Limit {
  const char* what;
  long bytes;
  bool allStored;
};

class DemoPastALimit : public testing::TestWithParam<Limit> {};

TEST_P(DemoPastALimit, SaysWhichExchangesAreNotStored) {
  VelTestFolder folder;
  const std::string path = folder.File("demo.rec");
  ToolRun demo = Brannock({"demo", path}, {}, GetParam().bytes);
  ASSERT_NE(demo.status, -1) << "the tool was killed (SIGXFSZ?)\n" << demo.err;
  if (GetParam().allStored) {
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("recorded 5 exchanges"), std::string::npos) << demo.out;
    return;
  }
  EXPECT_EQ(demo.status, 1) << demo.out << demo.err;
  EXPECT_EQ(demo.out.find("recorded"), std::string::npos) << "a success line for a recording not stored";
  EXPECT_NE(demo.err.find("file-size limit"), std::string::npos) << demo.err;
  // A recording is written whole or not at all: nothing is left under the
  // name, nor beside it.
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "a recording that could not be made whole was left behind";
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().filename().string().rfind("demo.rec", 0), std::string::npos) << entry.path();
  if (demo.err.find("cannot open " + path + " for recording") != std::string::npos) return;
  // It says which exchange failed: the one after those stored before it.
  EXPECT_EQ(VelCountLines(demo.err), 1u) << demo.err;
  const std::string marker = " exchanges stored before it";
  size_t at = demo.err.find(marker);
  ASSERT_NE(at, std::string::npos) << demo.err;
  size_t digits = demo.err.find_last_not_of("0123456789", at - 1) + 1;
  const int stored = std::atoi(demo.err.c_str() + digits);
  EXPECT_NE(demo.err.find("exchange " + std::to_string(stored + 1) + " "), std::string::npos) << demo.err;
}

const Limit kLimits[] = {
    {"no room for the file", 0, false},
    {"room for a part of the session", 40 * 1024, false},
    {"room for all of it", 64 << 20, true},
};

INSTANTIATE_TEST_SUITE_P(Limits, DemoPastALimit, testing::ValuesIn(kLimits), VelCaseName());

// A recording of a few exchanges, made through the recorder here.
void MakeRecording(const std::string& path) {
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  ASSERT_NE(messages, nullptr);
  {
    PLMMaintenanceMessageStorage storage(messages);
    for (int index = 1; index <= 4; ++index) {
      VelHashDico parameters;
      parameters.Insert("SidlTubeKind", const_cast<char*>("loopback"));
      parameters.Insert("SidlProcessorClass", const_cast<char*>("P"));
      VelIComSidlStreamTube* live = nullptr;
      ASSERT_EQ(VelComSidlCreateStreamTube(&parameters, &live), S_OK);
      VelOmyStreamHandler* answer =
          storage.GetMessageStream(PLMMaintenanceMessageStreamId("P", index, PLMMaintenanceInputMessage));
      VelOmyStreamHandler* query =
          storage.GetMessageStream(PLMMaintenanceMessageStreamId("P", index, PLMMaintenanceOutputMessage));
      auto* recorder = new VelOmyTubeRecorder(live, &parameters, answer, query, 0);
      answer->Release();
      query->Release();
      live->Release();
      VelIComSidlOutputStream* q = nullptr;
      ASSERT_EQ(recorder->GetQueryStream(&q), S_OK);
      // Together past SQLite's page cache, so that reading the streams
      // reads the file again after the open checks did.
      std::string body(size_t(index) * 150000, char('a' + index));
      q->BeginStream();
      q->WriteInt(index);
      q->WriteBinary(body.data(), int(body.size()));
      q->EndStream();
      q->Release();
      VelIComSidlInputStream* a = nullptr;
      ASSERT_EQ(recorder->GetAnswerStream(&a), S_OK);
      int i = 0;
      std::string buffer(body.size() + 1, '\0');
      unsigned int count = 0;
      a->BeginStream();
      a->ReadInt(i);
      a->ReadBinary(buffer.data(), unsigned(buffer.size()), &count);
      a->EndStream();
      a->Release();
      ASSERT_EQ(recorder->CommitRecords(), S_OK);
      recorder->Release();
    }
  }
  messages->Release();
  root->Release();
}

struct Reading {
  const char* what;
  std::vector<std::string> arguments;  // after the command's FILE: {"ls"} or {"dump", NAME}
};

class ToolReadingFaults : public testing::TestWithParam<std::tuple<FaultKind, bool>> {};

TEST_P(ToolReadingFaults, AFailingReadIsOneErrorLineAndANonZeroStatus) {
  auto [kind, persistent] = GetParam();
  VelTestFolder folder;
  const std::string path = folder.File("session.rec");
  MakeRecording(path);
  const std::string log = folder.File("fault.log");
  std::string kindName = FaultKindName(kind);
  for (char& c : kindName)
    if (c == ' ') c = '_';
  // A sanitized tool has its runtime loaded first; the shim comes after it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";

  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"ls", path}, std::vector<std::string>{"dump", path, "0003_P_Input"},
        std::vector<std::string>{"verify", path}}) {
    ToolRun clean = Brannock(command, {});
    ASSERT_EQ(clean.status, 0) << clean.err;
    // Every call up to the 32nd, then steps of an eighth: a run is a process.
    long runs = 0;
    for (long nth = 1; nth < 100000; nth += nth < 32 ? 1 : nth / 8, ++runs) {
      unlink(log.c_str());
      ToolRun run = Brannock(command, {"LD_PRELOAD=" + std::string(BRANNOCK_FAULT_PRELOAD),
                                       "BRANNOCK_FAULT=" + kindName + " " + std::to_string(nth) + " " +
                                           (persistent ? "persistent" : "once"),
                                       "BRANNOCK_FAULT_LOG=" + log, asanOptions});
      std::string where = command[0] + ", " + kindName + " #" + std::to_string(nth);
      ASSERT_NE(run.status, -1) << where << ": the tool did not exit\n" << run.err;
      std::string fired = VelReadWholeFile(log);
      ASSERT_FALSE(fired.empty()) << where << ": the fault shim did not report";
      if (run.status == 0) {
        EXPECT_EQ(run.out, clean.out) << where << ": a listing that is not the whole passed as sound";
        EXPECT_EQ(run.err, "") << where;
      } else if (command[0] == "verify" && run.err.empty()) {
        // verify's findings are its output: the failing stream is named,
        // and the recording is not called sound.
        EXPECT_EQ(run.status, 1) << where << "\n" << run.out;
        EXPECT_EQ(run.out.find(": sound"), std::string::npos) << where << "\n" << run.out;
        EXPECT_NE(run.out.find("cannot read"), std::string::npos) << where << "\n" << run.out;
      } else {
        EXPECT_EQ(run.status, 1) << where << "\n" << run.out << run.err;
        EXPECT_EQ(VelCountLines(run.err), 1u) << where << "\n" << run.out << run.err;
        EXPECT_EQ(run.err.rfind("brannock: ", 0), 0u) << where << "\n" << run.err;
      }
      EXPECT_EQ(VelReadWholeFile(path).size() > 0, true);
      if (std::atol(fired.c_str()) == 0 || HasFailure()) break;
    }
    RecordProperty(command[0] + "_runs", std::to_string(runs + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ReadingKinds, ToolReadingFaults,
    testing::Combine(testing::Values(FaultKind::kOpen, FaultKind::kRead, FaultKind::kFileSize, FaultKind::kLock),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<FaultKind, bool>>& info) {
      std::string name = FaultKindName(std::get<0>(info.param));
      for (char& c : name)
        if (c == ' ') c = '_';
      return name + (std::get<1>(info.param) ? "_persistent" : "_once");
    });

}  // namespace
