// The message iterator over a storage whose enumeration fails part way: the
// failure reaches the caller with a report, after the identifiers read so
// far, and is never taken for the end of the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PLMMaintenanceMessageIterator.h"
#include "PLMMaintenanceMessageStorage.h"
#include "VelCaseName.h"
#include "VelOmyStorageHandler.h"
#include "VelReportCapture.h"

namespace {

// A storage that gives its elements, then fails with `failure`.
class FailingStorage : public VelStorage {
 public:
  FailingStorage(std::vector<std::pair<std::u16string, uint32_t>> elements, HRESULT failure)
      : _elements(std::move(elements)), _failure(failure) {}
  int EnumElements(STATSTG& element, int restart) override {
    if (restart) _next = 0;
    if (_next >= _elements.size()) return int(_failure);
    element.name = _elements[_next].first;
    element.type = _elements[_next].second;
    ++_next;
    return 0;
  }
  HRESULT Close(int) override { return S_OK; }

 private:
  std::vector<std::pair<std::u16string, uint32_t>> _elements;
  HRESULT _failure;
  size_t _next = 0;
};

struct FailingCase {
  const char* what;
  std::vector<std::pair<std::u16string, uint32_t>> elements;
  std::vector<std::string> before;  // the identifiers given before the failure
};

class IteratorFaults : public testing::TestWithParam<FailingCase> {};

TEST_P(IteratorFaults, AFailingStepReachesTheCaller) {
  const FailingCase& c = GetParam();
  for (HRESULT failure : {E_FAIL, E_ACCESSDENIED, E_OUTOFMEMORY}) {
    FailingStorage storage(c.elements, failure);
    VelOmyStorageHandler* handler = new VelOmyStorageHandler(nullptr, &storage, 0);
    {
      PLMMaintenanceMessageStorage messages(handler);
      PLMMaintenanceMessageIterator iterator(messages);
      VelReportCapture reports;
      PLMMaintenanceMessageStreamId id;
      std::vector<std::string> got;
      HRESULT hr;
      while ((hr = iterator.GetNextMessageStreamId(id)) == S_OK) got.push_back(id.ConvertToString().GetUTF8());
      EXPECT_EQ(hr, failure) << c.what;
      EXPECT_EQ(got, c.before) << c.what;
      EXPECT_EQ(reports.Count(), 1u) << c.what;
    }
    handler->Release();
  }
}

const FailingCase kFailingCases[] = {
    {"at the first step", {}, {}},
    {"after two message streams",
     {{u"0001_P_Output", STGTY_STREAM}, {u"0001_P_Input", STGTY_STREAM}},
     {"0001_P_Output", "0001_P_Input"}},
    {"after elements that are not message streams",
     {{u"2024-03-05__14h07__09sec_audit.log", STGTY_STREAM}, {u"Sub", STGTY_STORAGE}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Steps, IteratorFaults, testing::ValuesIn(kFailingCases), VelCaseName());

}  // namespace
