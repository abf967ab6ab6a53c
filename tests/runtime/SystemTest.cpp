// Time, identifiers, environment, files and reports of the runtime.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <set>

#include "VelFiles.h"
#include "VelListValVelUnicodeString.h"
#include "VelReportCapture.h"
#include "VelReportSource.h"
#include "VelSystem.h"
#include "VelTestFolder.h"
#include "VelTime.h"
#include "VelUuid.h"
#include "VelVar.h"

// The zone is forced to UTC so that the expected texts don't depend on the machine; tzset() makes
// the C library take up the new TZ. The setting stays in force for later tests of this process.
TEST(Time, FormatsWithStrftimeConversions) {
  setenv("TZ", "UTC", 1);
  tzset();
  VelTime t(time_t(1710425109));  // 2024-03-14 14:05:09 UTC
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"%Y-%m-%d__%Hh%M__%Ssec_audit.log", "2024-03-14__14h05__09sec_audit.log"},
      {"%m.%d.%Y-%I:%M:%S %p", "03.14.2024-02:05:09 PM"},
      {"%Y-%m-%d_%Hh%Mm%Ss", "2024-03-14_14h05m09s"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.ConvertToString(c.format, 0), c.text) << c.format;
  VelTime morning(time_t(1710392400));  // 05:00 UTC
  EXPECT_EQ(morning.ConvertToString("%I %p", 0), "05 AM");
}

TEST(Time, DefaultIsNow) {
  // The clock is read before and after, so the default value must lie between the two readings
  // however slowly the test runs.
  time_t before = time(nullptr);
  VelTime now;
  EXPECT_GE(now.GetSeconds(), before);
  EXPECT_LE(now.GetSeconds(), time(nullptr));
  // The microseconds start at -1, outside the accepted range, so a call that leaves the output
  // untouched fails the check below.
  int32_t s = 0, us = -1;
  VelGetCurrentTime(&s, &us);
  EXPECT_GE(s, int32_t(before));
  EXPECT_GE(us, 0);
  EXPECT_LT(us, 1000000);
}

TEST(Uuid, NewAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    uint8_t b[16];
    VelUuid().get(b);
    // The high four bits of byte 6 hold the version of a UUID; 4 marks one made from random
    // numbers.
    EXPECT_EQ(b[6] >> 4, 4);
    // The length is passed because the bytes may contain zeros. The set drops duplicates, so it
    // holds 100 entries only when no two identifiers are equal.
    seen.insert(std::string(reinterpret_cast<char*>(b), 16));
  }
  EXPECT_EQ(seen.size(), 100u);
}

// A fork copies the parent's memory, including whatever state an identifier generator keeps there.
// If that state alone decided the next value, both processes would produce the same one, so the
// child sends its identifier back through a pipe for comparison.
TEST(Uuid, ParentAndChildOfAForkMakeDifferentIdentifiers) {
  VelUuid();  // the parent has made identifiers before it forks
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint8_t b[16];
    VelUuid().get(b);
    const ssize_t written = write(pipeEnds[1], b, sizeof b);
    // _exit ends the child at once: it must not run on into the remaining tests, nor flush stdio
    // buffers it inherited from the parent. Its status tells the parent whether all 16 bytes were
    // written.
    _exit(written == ssize_t(sizeof b) ? 0 : 1);
  }
  // The parent gives up its copy of the write end before reading. Otherwise a child that died
  // without writing would leave the read waiting forever instead of reporting end of file.
  close(pipeEnds[1]);
  uint8_t parent[16], fromChild[16];
  VelUuid().get(parent);
  ASSERT_EQ(read(pipeEnds[0], fromChild, sizeof fromChild), ssize_t(sizeof fromChild));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(parent), 16),
            std::string(reinterpret_cast<char*>(fromChild), 16));
}

TEST(Environment, ValueOrNull) {
  setenv("BRANNOCK_TEST_VAR", "value", 1);
  EXPECT_STREQ(VelGetEnv("BRANNOCK_TEST_VAR"), "value");
  unsetenv("BRANNOCK_TEST_VAR");
  EXPECT_EQ(VelGetEnv("BRANNOCK_TEST_VAR"), nullptr);
  EXPECT_GT(VelGetProcessId(), 0);
}

TEST(Files, OpenWriteClose) {
  VelTestFolder folder;
  VelUnicodeString path = VelMakePath(folder.Path().c_str(), "a.txt");
  EXPECT_EQ(path, (folder.Path() + "/a.txt").c_str());
  uint32_t h = 0;
  ASSERT_EQ(VelFOpen(path, "w", &h), S_OK);
  // Zero is kept as the value for no handle: a failed open stores it, and writing to it or closing
  // it is refused.
  EXPECT_NE(h, 0u);
  size_t written = 0;
  EXPECT_EQ(VelFWrite(h, "hello", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(VelFClose(h), S_OK);
  EXPECT_EQ(VelReadWholeFile(folder.File("a.txt")), "hello");
  // The modes follow access(): 0 asks whether the path exists, 6 is read (4) plus write (2).
  EXPECT_EQ(VelFileAccess(path, 0), 0);
  EXPECT_EQ(VelFileAccess(path, 6), 0);
  VelFileInfo info;
  ASSERT_EQ(VelGetFileInfo(path, &info), S_OK);
  EXPECT_EQ(info.size, 5u);
  // The mask 0xF000 keeps the file type bits of the mode, and 0x8000 is a regular file. Folders
  // give 0x4000 under the same mask.
  EXPECT_EQ(info.mode & 0xF000, 0x8000u);
}

// How many descriptors of this process open on `path` would stay open in a
// program it starts, and how many there are at all.
static void CountInherited(const std::string& path, int* open, int* inherited) {
  *open = *inherited = 0;
  // On Linux this folder holds one symbolic link per open descriptor, named by its number and
  // pointing to the open file.
  DIR* fds = ::opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the text is built from the returned length. The
    // comparison is exact: `path` must be absolute and free of symbolic links, or nothing matches.
    if (n <= 0 || std::string(target, size_t(n)) != path) continue;
    ++*open;
    const int flags = ::fcntl(std::atoi(entry->d_name), F_GETFD);
    // A descriptor without FD_CLOEXEC survives exec. A negative result means that fcntl failed,
    // and such a descriptor isn't counted.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ++*inherited;
  }
  ::closedir(fds);
}

TEST(Files, ProgramsTheProcessStartsDoNotInheritOpenFiles) {
  VelTestFolder folder;
  for (const char* mode : {"w", "wb", "a", "r"}) {
    const std::string path = folder.File(std::string("held-") + mode);
    // The file is made beforehand because mode "r" can't create one.
    ASSERT_TRUE(VelWriteWholeFile(path, "x"));
    uint32_t h = 0;
    ASSERT_EQ(VelFOpen(path.c_str(), mode, &h), S_OK) << mode;
    int open = 0, inherited = 0;
    CountInherited(path, &open, &inherited);
    // Exactly one match shows that the scan found the file; without this check, zero inherited
    // descriptors could simply mean that nothing was found.
    EXPECT_EQ(open, 1) << mode;
    EXPECT_EQ(inherited, 0) << mode;
    EXPECT_EQ(VelFClose(h), S_OK);
  }
}

TEST(Files, HandlesThatAreNotOpenFail) {
  // Starting at 1 shows that the refused write resets the count to zero. The count pointer may
  // also be null, as the next write passes it.
  size_t written = 1;
  EXPECT_EQ(VelFWrite(0, "x", 1, &written), E_INVALIDARG);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(VelFWrite(12345, "x", 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(VelFClose(0), E_INVALIDARG);
  EXPECT_EQ(VelFClose(99999), E_INVALIDARG);

  VelTestFolder folder;
  uint32_t h = 0;
  ASSERT_EQ(VelFOpen(folder.File("b").c_str(), "w", &h), S_OK);
  EXPECT_EQ(VelFClose(h), S_OK);
  EXPECT_EQ(VelFClose(h), E_INVALIDARG);  // closed twice
  EXPECT_EQ(VelFWrite(h, "x", 1, nullptr), E_INVALIDARG);
  // `h` still holds the closed handle here, so the zero checked afterwards must come from the
  // failed open.
  EXPECT_TRUE(FAILED(VelFOpen(folder.File("missing/x").c_str(), "w", &h)));
  EXPECT_EQ(h, 0u);
}

TEST(Files, AppendKeepsWhatTheStreamBufferedAndAddsAtTheEnd) {
  VelTestFolder folder;
  const std::string path = folder.File("log");
  ASSERT_TRUE(VelWriteWholeFile(path, "old;"));
  FILE* first = std::fopen(path.c_str(), "a");
  FILE* second = std::fopen(path.c_str(), "a");
  ASSERT_TRUE(first && second);
  std::fputs("buffered;", first);  // still in the stream's buffer
  // Three times the stdio buffer size, so this text can't fit in the stream's buffer.
  const std::string big(3 * BUFSIZ, 'x');
  EXPECT_EQ(VelFAppend(first, "one;", 4), S_OK);
  // The expected order holds only if every append has reached the file by the time it returns. Had
  // "one;" stayed in the buffer of `first`, this text from the other stream would come before it.
  EXPECT_EQ(VelFAppend(second, big.data(), big.size()), S_OK);
  EXPECT_EQ(VelFAppend(first, "two;", 4), S_OK);
  // Null data is accepted with length 0 and refused with any bytes to write.
  EXPECT_EQ(VelFAppend(first, nullptr, 0), S_OK);
  EXPECT_EQ(VelFAppend(first, nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(VelFAppend(nullptr, "x", 1), E_INVALIDARG);
  std::fclose(first);
  std::fclose(second);
  EXPECT_EQ(VelReadWholeFile(path), "old;buffered;one;" + big + "two;");
}

TEST(Time, CurrentTimeWithFullSeconds) {
  const int64_t before = int64_t(std::time(nullptr));
  int64_t seconds = 0;
  int32_t microseconds = -1;
  VelGetCurrentTime(&seconds, &microseconds);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, int64_t(std::time(nullptr)) + 1);  // time() may read a coarser clock
  EXPECT_GE(microseconds, 0);
  EXPECT_LT(microseconds, 1000000);
}

TEST(Folders, CreateAndInspect) {
  VelTestFolder folder;
  VelUnicodeString sub = VelMakePath(folder.Path().c_str(), "sub");
  EXPECT_EQ(VelCreateDirectory(sub), S_OK);
  EXPECT_EQ(VelCreateDirectory(sub), S_OK);  // an existing folder is success
  VelFileInfo info;
  ASSERT_EQ(VelGetFileInfo(sub, &info), S_OK);
  EXPECT_EQ(info.mode & 0xF000, 0x4000u);
  // The parent "sub/a" doesn't exist, and the call makes one level only, not the chain of folders
  // above it.
  EXPECT_TRUE(FAILED(VelCreateDirectory(VelMakePath(sub, "a/b"))));
  EXPECT_TRUE(FAILED(VelGetFileInfo(VelMakePath(sub, "none"), &info)));
  EXPECT_EQ(VelFileAccess(VelMakePath(sub, "none"), 0), -1);
  VelWriteWholeFile(folder.File("f"), "x");
  EXPECT_TRUE(FAILED(VelCreateDirectory(folder.File("f").c_str())));  // a file is not a folder
}

TEST(Reports, CaptureSeesFileLineAndMessage) {
  VelReportCapture capture;
  __OmyAssertionFailed("Tessaline\\Brannock.m\\src\\X", 12);
  __OmyAssertionFailed("Tessaline\\Brannock.m\\src\\Y", 34, "Unexpected state");
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.reports[0].file, "Tessaline\\Brannock.m\\src\\X");
  EXPECT_EQ(capture.reports[0].line, 12);
  EXPECT_EQ(capture.reports[0].message, "");
  EXPECT_EQ(capture.reports[1].message, "Unexpected state");
  // While a capture is alive a fatal error is thrown as an exception as well as recorded, so the
  // test can go on after it.
  EXPECT_THROW(VelFatalError("AssertionFailed:iInput", nullptr, nullptr, nullptr, "f", 1),
               VelFatalReport);
  ASSERT_EQ(capture.fatals.size(), 1u);
  EXPECT_EQ(capture.fatals[0].message, "AssertionFailed:iInput");
}

TEST(Reports, RuntimeSourcesNameThemselvesByTheirPathInTheRepository) {
  struct {
    const char* what;
    void (*fail)();
    const char* file;
  } cases[] = {
      {"a null _var used", [] { VelBaseUnknown_var().operator->(); },
       "platform\\runtime\\src\\VelReport"},
      {"a list indexed past its end", [] { VelListValVelUnicodeString()[1]; },
       "platform\\runtime\\src\\VelCollections"},
  };
  for (const auto& c : cases) {
    // Each case gets its own capture, so the single fatal it holds belongs to that case.
    VelReportCapture capture;
    EXPECT_THROW(c.fail(), VelFatalReport) << c.what;
    ASSERT_EQ(capture.fatals.size(), 1u) << c.what;
    EXPECT_EQ(capture.fatals[0].file, c.file) << c.what;
    EXPECT_TRUE(VelNamesARepositorySource(capture.fatals[0].file)) << c.what;
  }
  // The check itself: another style, or no such source, is not a repository source.
  EXPECT_TRUE(VelNamesARepositorySource("Tessaline\\Brannock.m\\src\\VelOmyTubeRecorder"));
  EXPECT_FALSE(VelNamesARepositorySource("platform/runtime/src/VelSystem"));
  EXPECT_FALSE(VelNamesARepositorySource("platform\\runtime\\src\\VelSystem.cpp"));
  EXPECT_FALSE(VelNamesARepositorySource("platform\\runtime\\src\\NoSuchSource"));
}

TEST(Reports, FatalWithoutCaptureAborts) {
  // EXPECT_DEATH runs the statement in a child process, which must end abnormally, and looks for
  // the text in what it wrote to stderr.
  EXPECT_DEATH(VelFatalError("AssertionFailed:x", nullptr, nullptr, nullptr, "f", 9),
               "AssertionFailed:x");
}
