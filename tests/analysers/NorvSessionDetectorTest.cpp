// The Norv session detector's state machine, as a table of transitions:
// state before, item, result, forwarded or not, state after, and what the
// hook saw of IsNorvSession.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "VelOmyOutputStreamNorvSessionQuarnDetector.h"
#include "VelReportCapture.h"

namespace {

// Serves both for the call a test makes and for the hook that answers it, so the two can be
// compared directly.
enum class Op { Begin, Double, Int, String, Binary, End };

// The value is used by Int alone, as the kind or the count of a header.
struct Item {
  Op op;
  int value = 0;
};

Item Begin() { return {Op::Begin}; }
Item Dbl() { return {Op::Double}; }
Item Int(int v) { return {Op::Int, v}; }
Item Str() { return {Op::String}; }
Item Bin() { return {Op::Binary}; }
Item End() { return {Op::End}; }

// Records each hook call with the IsNorvSession answer it saw; answers `result`.
class ProbeDetector : public VelOmyOutputStreamNorvSessionQuarnDetector {
 public:
  // The norv flag is false both when the detector said no and when it wasn't asked.
  struct Seen {
    Op op;
    bool norv;
  };

  // Asks only on request, because IsNorvSession before the first item leaves a report, and that
  // would upset the report counts of the other tests.
  HRESULT DoBeginStream() override { return Hook(Op::Begin, askOnBegin); }
  HRESULT DoWriteDouble(double) override { return Hook(Op::Double, true); }
  HRESULT DoWriteInt(int) override { return Hook(Op::Int, true); }
  HRESULT DoWriteString(const VelUnicodeString&) override { return Hook(Op::String, true); }
  HRESULT DoWriteBinary(const char*, int) override { return Hook(Op::Binary, true); }
  // Doesn't ask, so the table's rows for End expect 0 in the hook whatever the state.
  HRESULT DoEndStream() override { return Hook(Op::End, false); }

  // Only an integer's value steers the detector in these tables, so the other items carry fixed
  // contents.
  HRESULT Write(const Item& item) {
    switch (item.op) {
      case Op::Begin:
        return BeginStream();
      case Op::Double:
        return WriteDouble(1.5);
      case Op::Int:
        return WriteInt(item.value);
      case Op::String:
        return WriteString("s");
      case Op::Binary:
        return WriteBinary("b", 1);
      case Op::End:
        return EndStream();
    }
    return E_FAIL;
  }
  unsigned int State() const { return GetNorvState(); }
  unsigned int Remaining() const { return GetNorvRemaining(); }

  std::vector<Seen> seen;
  // The answer of all hooks. It has to stay S_OK while a test brings the detector into its state.
  HRESULT result = S_OK;
  bool askOnBegin = false;

 private:
  HRESULT Hook(Op op, bool ask) {
    // When ask is false the detector isn't called at all, so no report can come from the question.
    // The call is recorded before the result goes back, so a failing hook is seen as well.
    seen.push_back({op, ask && IsNorvSession()});
    return result;
  }
};

// Differs from 0 and 1, the two answers a forwarded item can have.
constexpr int kNoHook = -1;

// One row of the state table. A refused item usually leaves the state alone, but a bad kind still
// moves from 1 to 2, and the next integer is then taken as a count with 4 added: 7 followed by 1
// leaves 5. EndStream changes no state, whichever it meets.
struct Transition {
  const char* name;
  std::vector<Item> before;  // brings the detector into the state before
  Item item;
  HRESULT expected;
  int norvInHook;  // kNoHook: not forwarded; else the answer seen
  unsigned int stateAfter;
  // Kind 1 takes the count as it is, kinds 2 and 3 add 4: kind 2 with count 1 leaves 5, and with
  // -4 it leaves 0, which ends the header at once. The sum is unsigned, so INT_MAX + 4 is kept as
  // 2147483651. BeginStream doesn't clear the number; the next count or an item past the header
  // does.
  unsigned int remainingAfter;
  const char* report;  // nullptr: none; "": a report without message
  // Set in the rows where the hook fails. The detector passes the code on and changes state as if
  // the hook had succeeded.
  HRESULT hookResult = S_OK;
};

// clang-format off
const Transition kTransitions[] = {
    // State 0: nothing begun.
    {"Created_Begin", {}, Begin(), S_OK, 0, 1, 0, nullptr},
    {"Created_Double", {}, Dbl(), E_UNEXPECTED, kNoHook, 0, 0, ""},
    {"Created_Int", {}, Int(1), E_FAIL, kNoHook, 0, 0, "Unexpected state"},
    {"Created_String", {}, Str(), E_FAIL, kNoHook, 0, 0, "Unexpected state"},
    {"Created_Binary", {}, Bin(), E_FAIL, kNoHook, 0, 0, "Unexpected state"},
    {"Created_End", {}, End(), S_OK, 0, 0, 0, nullptr},
    // State 1: begun, nothing written.
    {"Begun_Kind1", {Begin()}, Int(1), S_OK, 1, 2, 0, nullptr},
    {"Begun_Kind3", {Begin()}, Int(3), S_OK, 1, 2, 0, nullptr},
    {"Begun_KindZero", {Begin()}, Int(0), E_UNEXPECTED, kNoHook, 2, 0, ""},
    {"Begun_KindFour", {Begin()}, Int(4), E_UNEXPECTED, kNoHook, 2, 0, ""},
    {"Begun_Double", {Begin()}, Dbl(), S_OK, 0, 4, 0, nullptr},
    {"Begun_String", {Begin()}, Str(), S_OK, 0, 4, 0, nullptr},
    {"Begun_Binary", {Begin()}, Bin(), S_OK, 0, 4, 0, nullptr},
    {"Begun_End", {Begin()}, End(), S_OK, 0, 1, 0, nullptr},
    // State 2: the kind is written; the count must follow.
    {"Kind1_Count3", {Begin(), Int(1)}, Int(3), S_OK, 1, 3, 3, nullptr},
    {"Kind2_Count1", {Begin(), Int(2)}, Int(1), S_OK, 1, 3, 5, nullptr},
    {"Kind3_Count0", {Begin(), Int(3)}, Int(0), S_OK, 1, 3, 4, nullptr},
    {"Kind2_CountMax", {Begin(), Int(2)}, Int(INT_MAX), S_OK, 1, 3, unsigned(INT_MAX) + 4u, nullptr},
    {"BadKind_NextIntIsCount", {Begin(), Int(7)}, Int(1), S_OK, 1, 3, 5, nullptr},
    // A header without counted items ends with its count.
    {"Kind1_Count0_Ends", {Begin(), Int(1)}, Int(0), S_OK, 1, 4, 0, nullptr},
    {"Kind2_CountMinus4_Ends", {Begin(), Int(2)}, Int(-4), S_OK, 1, 4, 0, nullptr},
    {"Kind1_NegativeCount_Ends", {Begin(), Int(1)}, Int(-1), S_OK, 1, 4, 0, nullptr},
    {"Kind3_CountMinus9_Ends", {Begin(), Int(3)}, Int(-9), S_OK, 1, 4, 0, nullptr},
    {"Kind_Double", {Begin(), Int(1)}, Dbl(), E_UNEXPECTED, kNoHook, 2, 0, ""},
    {"Kind_String", {Begin(), Int(1)}, Str(), E_FAIL, kNoHook, 2, 0, "Unexpected state"},
    {"Kind_Binary", {Begin(), Int(1)}, Bin(), E_FAIL, kNoHook, 2, 0, "Unexpected state"},
    {"Kind_End", {Begin(), Int(1)}, End(), S_OK, 0, 2, 0, nullptr},
    // State 3: counted items; the last one is still a header item.
    {"Counted_String", {Begin(), Int(1), Int(2)}, Str(), S_OK, 1, 3, 1, nullptr},
    {"Counted_Binary", {Begin(), Int(1), Int(2)}, Bin(), S_OK, 1, 3, 1, nullptr},
    {"Counted_LastString", {Begin(), Int(1), Int(2), Str()}, Str(), S_OK, 1, 4, 0, nullptr},
    {"Counted_LastBinary", {Begin(), Int(1), Int(2), Str()}, Bin(), S_OK, 1, 4, 0, nullptr},
    {"Counted_Int", {Begin(), Int(1), Int(2)}, Int(5), E_UNEXPECTED, kNoHook, 3, 2, ""},
    {"Counted_Double", {Begin(), Int(1), Int(2)}, Dbl(), E_UNEXPECTED, kNoHook, 3, 2, ""},
    {"Counted_End", {Begin(), Int(2), Int(1)}, End(), S_OK, 0, 3, 5, nullptr},
    {"Counted_BeginKeepsCount", {Begin(), Int(2), Int(1)}, Begin(), S_OK, 0, 1, 5, nullptr},
    {"Counted_HookFailsStateMoves", {Begin(), Int(1), Int(1)}, Str(), E_FAIL, 1, 4, 0, nullptr, E_FAIL},
    // State 4: the query proper.
    {"Quarn_Int", {Begin(), Int(1), Int(1), Str()}, Int(9), S_OK, 0, 4, 0, nullptr},
    {"Quarn_Double", {Begin(), Int(1), Int(1), Str()}, Dbl(), S_OK, 0, 4, 0, nullptr},
    {"Quarn_String", {Begin(), Int(1), Int(1), Str()}, Str(), S_OK, 0, 4, 0, nullptr},
    {"Quarn_Binary", {Begin(), Int(1), Int(1), Str()}, Bin(), S_OK, 0, 4, 0, nullptr},
    {"Quarn_End", {Begin(), Int(1), Int(1), Str()}, End(), S_OK, 0, 4, 0, nullptr},
    {"NoHeader_IntAccepted", {Begin(), Str()}, Int(2), S_OK, 0, 4, 0, nullptr},
    {"NoHeader_Begin", {Begin(), Str()}, Begin(), S_OK, 0, 1, 0, nullptr},
    {"HookFailurePassedOn", {Begin(), Str()}, Int(2), E_INVALIDARG, 0, 4, 0, nullptr, E_INVALIDARG},
    // A double past the header clears what a reused stream kept.
    {"Reused_DoubleClearsCount", {Begin(), Int(2), Int(1), Begin()}, Dbl(), S_OK, 0, 4, 0, nullptr},
};
// clang-format on

class DetectorTransition : public testing::TestWithParam<Transition> {};

// Brings a new detector into the row's state, then makes the one call under test and compares its
// result, the hook, the state and the reports.
TEST_P(DetectorTransition, FollowsTheTable) {
  const Transition& t = GetParam();
  ProbeDetector probe;
  {
    // Ends with its block, so reports from the setup are not counted by the capture that follows.
    VelReportCapture quiet;  // the setup may hold a refused item on purpose
    for (const Item& item : t.before) probe.Write(item);
  }
  // Removes the hook calls of the setup, leaving at most the one for the item under test.
  probe.seen.clear();
  // Set only now: a failing hook during the setup could hide how the state was reached.
  probe.result = t.hookResult;

  VelReportCapture reports;
  EXPECT_EQ(probe.Write(t.item), t.expected);
  if (t.norvInHook == kNoHook) {
    EXPECT_TRUE(probe.seen.empty()) << "refused items are not forwarded";
  } else {
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0].op, t.item.op);
    // For the last counted item this must be true although the state afterwards is 4, so the hook
    // has to see the item as part of the header.
    EXPECT_EQ(probe.seen[0].norv, t.norvInHook == 1);
  }
  // Checked for refused and failed items too, since those are where the state could go wrong
  // unnoticed.
  EXPECT_EQ(probe.State(), t.stateAfter);
  EXPECT_EQ(probe.Remaining(), t.remainingAfter);
  if (t.report) {
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].message, t.report);
    EXPECT_EQ(reports.reports[0].file,
              "Tessaline\\Brannock.m\\src\\VelOmyOutputStreamNorvSessionQuarnDetector");
  } else {
    EXPECT_EQ(reports.Count(), 0u);
  }
  probe.seen.clear();
}

INSTANTIATE_TEST_SUITE_P(Table, DetectorTransition, testing::ValuesIn(kTransitions),
                         [](const testing::TestParamInfo<Transition>& info) {
                           return std::string(info.param.name);
                         });

// Whole queries: which of their items the hooks see as header items.
struct Query {
  const char* name;
  std::vector<Item> items;
  std::vector<bool> norv;  // per forwarded write, in order
};

// clang-format off
const Query kQueries[] = {
    // Kind 2, count 1: 1 + 4 counted strings, then the query text.
    {"Kind2FiveStringsThenText",
     {Begin(), Int(2), Int(1), Str(), Str(), Str(), Str(), Str(), Bin(), End()},
     {true, true, true, true, true, true, true, false}},
    {"Kind1ThreeCounted",
     {Begin(), Int(1), Int(3), Str(), Bin(), Str(), Bin(), End()},
     {true, true, true, true, true, false}},
    {"Kind3CountZeroFourCounted",
     {Begin(), Int(3), Int(0), Bin(), Bin(), Str(), Str(), Str(), End()},
     {true, true, true, true, true, true, false}},
    {"NoHeader",
     {Begin(), Str(), Int(1), Int(2), Dbl(), Bin(), End()},
     {false, false, false, false, false}},
    {"Kind1CountZeroThenText",
     {Begin(), Int(1), Int(0), Str(), Bin(), End()},
     {true, true, false, false}},
    {"BegunAgainRecognisesAfresh",
     {Begin(), Int(1), Int(5), Str(), Begin(), Int(1), Int(1), Str(), Str(), End()},
     {true, true, true, true, true, true, false}},
};
// clang-format on

class DetectorQuery : public testing::TestWithParam<Query> {};

// The kind and the count are header items themselves. Kind 2 with count 1 therefore gives 2 + 5 =
// 7 times true, and the text after it false.
TEST_P(DetectorQuery, SeesHeaderItemsAsNorvSession) {
  const Query& q = GetParam();
  ProbeDetector probe;
  VelReportCapture reports;
  // These queries are well formed, so no item may be refused; a refused one would also be missing
  // from the list compared below.
  for (const Item& item : q.items) EXPECT_EQ(probe.Write(item), S_OK);
  std::vector<bool> norv;
  // Begin and End are left out because the probe doesn't ask there, and their false would say
  // nothing about the detector.
  for (const ProbeDetector::Seen& s : probe.seen)
    if (s.op != Op::Begin && s.op != Op::End) norv.push_back(s.norv);
  EXPECT_EQ(norv, q.norv);
  EXPECT_EQ(reports.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, DetectorQuery, testing::ValuesIn(kQueries),
                         [](const testing::TestParamInfo<Query>& info) {
                           return std::string(info.param.name);
                         });

// The one test that asks during the begin. At that point no item has shown whether a header
// follows, so the answer is false with a report, and BeginStream still succeeds.
TEST(Detector, IsNorvSessionBeforeAnyItemReportsAndAnswersFalse) {
  ProbeDetector probe;
  probe.askOnBegin = true;
  VelReportCapture reports;
  EXPECT_EQ(probe.BeginStream(), S_OK);
  ASSERT_EQ(probe.seen.size(), 1u);
  EXPECT_FALSE(probe.seen[0].norv);
  EXPECT_EQ(reports.Count(), 1u);
}

}  // namespace
