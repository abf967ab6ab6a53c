// The brannock command line: ls and dump over a recording made by the
// tests, and the one-line errors with a non-zero status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "RecordingRoad.h"
#include "VelTestFolder.h"
#include "VelToolRun.h"

namespace {

using ToolRun = VelToolRun;

// Runs the tool with `arguments` (already quoted), standard error joined.
ToolRun Brannock(const std::string& arguments) {
  return VelRunCommand(std::string(BRANNOCK_BIN_DIR) + "/brannock " + arguments + " 2>&1");
}

class BrannockTool : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.File("session.vst");
    VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    VelOmyStorageHandler* messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
    ASSERT_NE(messages, nullptr);
    {
      PLMMaintenanceMessageStorage storage(messages);
      Parameters p;
      p.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
      RecordExchange(storage, p, "P", 3, false,
                     {VelComSidlItem::Int(-5), VelComSidlItem::Double(1.5),
                      VelComSidlItem::String("abc"), VelComSidlItem::Binary(std::string("\x01hi", 3))});
      // A stream of that name whose record is damaged (an unknown tag).
      VelOmyStreamHandler* bad = messages->OpenStream("0004_P_Output", VEL_STG_READWRITE);
      bad->GetStream()->Write("\x01\x02\x07\x00\x00\x00\x09", 7, nullptr);
      bad->Release();
    }
    messages->Release();
    root->Release();
  }
  VelTestFolder folder;
  std::string path;
};

TEST_F(BrannockTool, ListsTheMessageStreams) {
  ToolRun run = Brannock("ls '" + path + "'");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("0003_P_Input"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0003_P_Output"), std::string::npos);
  EXPECT_NE(run.out.find("damaged"), std::string::npos);
  EXPECT_NE(run.out.find("3 message streams"), std::string::npos);
}

TEST_F(BrannockTool, DumpsOneRecord) {
  ToolRun run = Brannock("dump '" + path + "' 0003_P_Output");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("int     -5"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("double  1.5"), std::string::npos);
  EXPECT_NE(run.out.find("string  \"abc\""), std::string::npos);
  EXPECT_NE(run.out.find("binary  3 bytes  01 68 69 \".hi\""), std::string::npos);
  EXPECT_NE(run.out.find("4 items"), std::string::npos);
  // The short form of a name finds the same stream.
  EXPECT_EQ(Brannock("dump '" + path + "' 3_P_Output").out, run.out);
}

TEST_F(BrannockTool, ErrorsAreOneLineWithAFailureStatus) {
  VelWriteWholeFile(folder.File("garbage.vst"), std::string(5000, 'g'));
  const std::string cases[] = {
      "ls '" + folder.File("missing.vst") + "'",
      "ls '" + folder.File("garbage.vst") + "'",
      "dump '" + path + "' 0009_P_Input",
      "dump '" + path + "' not_a_name_at_all",
      "dump '" + folder.File("missing.vst") + "' 0003_P_Input",
  };
  for (const std::string& c : cases) {
    ToolRun run = Brannock(c);
    EXPECT_EQ(run.status, 1) << c << "\n" << run.out;
    EXPECT_EQ(VelCountLines(run.out), 1u) << c << "\n" << run.out;
    EXPECT_EQ(run.out.rfind("brannock: ", 0), 0u) << run.out;
  }
  // A damaged record: the items before the damage, then the error.
  ToolRun damaged = Brannock("dump '" + path + "' 0004_P_Output");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("brannock: the record of 0004_P_Output is damaged"), std::string::npos)
      << damaged.out;
  EXPECT_EQ(Brannock("frobnicate").status, 2);
}

}  // namespace
