// Reading a stream costs one copy of it: its bytes go from the file into the
// stream without SQLite holding a second copy of the whole row meanwhile.
// Measured with SQLite's own count of the memory it holds, not with time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "StorageTestUtil.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

TEST(StorageReadMemory, SQLiteHoldsLittleBesideTheStreamItReads) {
  VelTestFolder folder;
  std::string path = folder.File("big.stg");
  const size_t size = size_t(16) << 20;
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 4096) bytes[i] = char(i >> 12);
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_TRUE(WriteStream(root.get(), "big", bytes));
  }
  for (unsigned long mode : {VEL_STG_READ, VEL_STG_READWRITE}) {
    HandlerRef root(new VelOmyStorageHandler(path, mode, 1));
    ASSERT_TRUE(root->GetStorage());
    sqlite3_int64 before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    StreamRef s(root->OpenStream("big", mode == VEL_STG_READ ? 0 : 2));
    ASSERT_TRUE(s);
    sqlite3_int64 peak = sqlite3_memory_highwater(0) - before;
    EXPECT_TRUE(s->GetStream()->Bytes() == std::vector<char>(bytes.begin(), bytes.end()));
    // The page cache (a few MiB at most), never the size of the stream.
    EXPECT_LT(peak, sqlite3_int64(size / 4)) << "SQLite held " << peak << " bytes reading " << size;
  }
}

}  // namespace
