// Threads writing into one storage file at the same time, each through its
// own handlers: write-backs that meet are written together (one
// transaction for several threads), yet each thread's write-backs all
// succeed, every stream reads back as its own thread wrote it, and each
// thread's streams list in the order that thread made them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "StorageTestUtil.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

constexpr int kThreads = 8;
constexpr int kExchanges = 150;

std::string Name(int thread, int n, const char* side) {
  return "T" + std::to_string(thread) + "_" + std::to_string(n) + "_" + side;
}
std::string Bytes(int thread, int n, const char* side) {
  return std::string(size_t(100 + 37 * ((thread * 7 + n) % 20)), char('a' + thread)) + Name(thread, n, side);
}

struct ThreadCase {
  const char* what;
  bool together;  // both streams of an exchange in one CommitStreams, else each on its release
};

class StorageThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(StorageThreads, EachGetsItsOwnResultsAndOrder) {
  const bool together = GetParam().together;
  VelTestFolder folder;
  const std::string path = folder.File("shared.stg");
  VelReportCapture reports;
  { HandlerRef make(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1)); }
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      HandlerRef messages(root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr);
      if (!messages) {
        failures[size_t(t)] = kExchanges;
        return;
      }
      for (int n = 0; n < kExchanges; ++n) {
        StreamRef query(messages->OpenStream(Name(t, n, "Output"), VEL_STG_READWRITE));
        StreamRef answer(messages->OpenStream(Name(t, n, "Input"), VEL_STG_READWRITE));
        if (!query || !answer) {
          ++failures[size_t(t)];
          continue;
        }
        const std::string q = Bytes(t, n, "Output"), a = Bytes(t, n, "Input");
        query->GetStream()->Write(q.data(), uint32_t(q.size()), nullptr);
        answer->GetStream()->Write(a.data(), uint32_t(a.size()), nullptr);
        if (together) {
          VelOmyStreamHandler* both[] = {query.get(), answer.get()};
          if (VelOmyStreamHandler::CommitStreams(both, 2) != S_OK) ++failures[size_t(t)];
        } else if (query->GetStream()->Commit() != S_OK || answer->GetStream()->Commit() != S_OK) {
          ++failures[size_t(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(reports.Count(), 0u);

  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  ASSERT_TRUE(messages);
  // Each thread's streams, in the order listed, are the ones it made in the order it made them.
  std::vector<std::vector<std::string>> listed(kThreads);
  for (const auto& [name16, type] : Enumerate(messages->GetStorage())) {
    VelUnicodeString name;
    name.BuildFromChar16(name16.c_str());
    const std::string text = name.GetUTF8();
    const int t = std::stoi(text.substr(1));
    ASSERT_TRUE(t >= 0 && t < kThreads) << text;
    listed[size_t(t)].push_back(text);
  }
  for (int t = 0; t < kThreads; ++t) {
    std::vector<std::string> made;
    for (int n = 0; n < kExchanges; ++n) {
      made.push_back(Name(t, n, "Output"));
      made.push_back(Name(t, n, "Input"));
    }
    EXPECT_EQ(listed[size_t(t)], made) << "thread " << t;
    for (int n = 0; n < kExchanges; n += 7)
      for (const char* side : {"Output", "Input"})
        EXPECT_EQ(ReadStream(messages.get(), Name(t, n, side)), Bytes(t, n, side)) << Name(t, n, side);
  }
}

INSTANTIATE_TEST_SUITE_P(WriteBacks, StorageThreads,
                         ::testing::Values(ThreadCase{"ExchangesCommittedTogether", true},
                                           ThreadCase{"StreamsCommittedOneByOne", false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
