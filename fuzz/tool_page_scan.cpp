// Fuzzes the page reader of salvage and verify: any bytes, read as a storage
// file and (when the input says so) the journal beside it, are walked
// without harm; ids only grow, and every byte of a sound row can be read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DatabasePages.h"
#include "ElementScan.h"
#include "fuzz_support.h"

namespace {

class Check : public ElementScan::Sink {
 public:
  bool Row(const ElementRow& row) override {
    Require(row.id > _last || _first, "row ids grow");
    _first = false;
    _last = row.id;
    if (row.state == ElementRow::State::Sound) {
      // Every byte of the row can be read.
      volatile unsigned char sum = 0;
      for (size_t i = 0; i < row.nameSize; ++i) sum += static_cast<unsigned char>(row.name[i]);
      for (size_t i = 0; i < row.size; ++i) sum += static_cast<unsigned char>(row.data[i]);
    }
    return true;
  }

 private:
  bool _first = true;
  int64_t _last = 0;
};

}  // namespace

// The input: the file's bytes; when it ends with "WAL" and a 4-byte
// little-endian length N, the N bytes before that are the journal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentReports quiet;
  static bool installed = (VelSetReportSink(&quiet), true);
  (void)installed;
  size_t fileSize = size;
  const uint8_t* wal = nullptr;
  size_t walSize = 0;
  if (size >= 7 && std::memcmp(data + size - 7, "WAL", 3) == 0) {
    uint32_t n;
    std::memcpy(&n, data + size - 4, 4);
    if (n <= size - 7) {
      walSize = n;
      wal = data + size - 7 - n;
      fileSize = size - 7 - n;
    }
  }
  DatabasePages pages;
  std::string reason;
  if (FAILED(pages.OpenBytes(data, fileSize, wal, walSize, kStorageApplicationId, &reason))) return 0;
  Check check;
  ElementScan scan(pages);
  scan.Run(check);
  for (const UnreadPages& range : scan.Unread()) Require(range.first <= range.last, "ranges run forward");
  return 0;
}
