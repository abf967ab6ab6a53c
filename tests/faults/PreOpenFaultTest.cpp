// A file that cannot be opened or read as the storage checks it, before
// SQLite is asked to open it: the open fails with the header's clear error
// (not a damaged file, not a bare I/O error from deeper down), reports it
// once, and leaves the file as it was, so that it opens once the fault is
// gone. The checks read through the VFS, so an injected fault reaches them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "FaultVfs.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

using HandlerRef = VelRef<VelOmyStorageHandler>;
using StreamRef = VelRef<VelOmyStreamHandler>;

const char kBytes[] = "what was stored before";

// A storage with one stream, closed cleanly.
void MakeStorage(const std::string& path) {
  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  StreamRef s(root->OpenStream("kept", 2));
  ASSERT_TRUE(s);
  ASSERT_TRUE(SUCCEEDED(s->GetStream()->Write(kBytes, uint32_t(sizeof kBytes), nullptr)));
  ASSERT_TRUE(SUCCEEDED(s->GetStream()->Commit()));
  s.reset();
  root.reset();
  ASSERT_EQ(reports.Count(), 0u) << reports.reports[0].message;
}

struct PreOpenFault {
  const char* what;
  FaultKind kind;      // the first call of this kind fails
  unsigned long mode;  // how the file is opened
  const char* said;    // the reason the report gives
};

class PreOpenFaults : public testing::TestWithParam<PreOpenFault> {};

TEST_P(PreOpenFaults, GiveTheHeadersErrorAndLeaveTheFileAsItWas) {
  const PreOpenFault& fault = GetParam();
  VelTestFolder folder;
  const std::string path = folder.File("kept.rec");
  MakeStorage(path);
  const std::string before = VelReadWholeFile(path);
  ASSERT_FALSE(before.empty());

  FaultVfs vfs;
  {
    VelReportCapture reports;
    vfs.Arm(fault.kind, 1, 1);
    HandlerRef root(new VelOmyStorageHandler(path, fault.mode, 1));
    EXPECT_EQ(root->GetStorage(), nullptr);
    EXPECT_EQ(vfs.Failed(), 1) << "the fault was not met";
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].message, "Storage file \"" + path + "\": " + fault.said);
  }
  vfs.Disarm();
  EXPECT_EQ(VelReadWholeFile(path), before) << "the file was changed";
  for (const char* beside : {"-wal", "-shm", "-journal"})
    EXPECT_NE(access((path + beside).c_str(), F_OK), 0) << beside << " was made";

  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  StreamRef s(root->OpenStream("kept", 0));
  ASSERT_TRUE(s);
  const std::vector<char>& bytes = s->GetStream()->Bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(kBytes, sizeof kBytes));
  EXPECT_EQ(reports.Count(), 0u);
}

const PreOpenFault kPreOpenFaults[] = {
    {"the header cannot be opened for reading", FaultKind::kOpen, VEL_STG_READ,
     "cannot be read (unable to open database file)"},
    {"the header cannot be opened for writing", FaultKind::kOpen, VEL_STG_RECORD_DATA,
     "cannot be read (unable to open database file)"},
    {"the header cannot be read for reading", FaultKind::kRead, VEL_STG_READ,
     "cannot be read (short read of the header)"},
    {"the header cannot be read for writing", FaultKind::kRead, VEL_STG_RECORD_DATA,
     "cannot be read (short read of the header)"},
};

INSTANTIATE_TEST_SUITE_P(Faults, PreOpenFaults, testing::ValuesIn(kPreOpenFaults),
                         [](const testing::TestParamInfo<PreOpenFault>& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
