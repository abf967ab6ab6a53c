// Where the query proper begins: the session header a replay leaves out
// when it matches a query, for the shapes a client may write.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "VelOmyExchangeItems.h"
#include "VelOmyMeteredTube.h"
#include "VelOmyTubeFromStreams.h"
#include "VelReportCapture.h"

namespace {

using I = VelComSidlItem;

// The length is 2 for the kind and the count, plus the count itself, plus four more items for
// kinds 2 and 3: kind 1 with a count of 2 gives 4, kind 2 with 0 gives 6, kind 3 with 1 gives 7.
// Where nothing is left to count, as for kind 2 with -4, the header is the first two items. A list
// that does not hold a complete header gives 0, and then the whole message counts as the query.
TEST(ExchangeItems, FindsTheSessionHeader) {
  const struct {
    const char* what;
    VelComSidlMessage items;
    size_t header;
  } cases[] = {
      {"kind 1, two strings",
       {I::Int(1), I::Int(2), I::String("u"), I::Binary("k"), I::Binary("q")},
       4},
      {"kind 2 carries four more",
       {I::Int(2), I::Int(0), I::String("a"), I::String("b"), I::String("c"), I::Binary("d"),
        I::Binary("q")},
       6},
      {"kind 3 with one",
       {I::Int(3), I::Int(1), I::String("a"), I::String("b"), I::String("c"), I::String("d"),
        I::String("e"), I::Int(9)},
       7},
      {"a count of none ends at the count", {I::Int(1), I::Int(0), I::Binary("q")}, 2},
      {"a negative count", {I::Int(1), I::Int(-3), I::Binary("q")}, 2},
      {"kind 2 whose count leaves none", {I::Int(2), I::Int(-4), I::Int(7)}, 2},
      {"no kind", {I::Int(5), I::String("bom"), I::Double(2.5)}, 0},
      {"a string first", {I::String("select"), I::Int(1), I::Int(2)}, 0},
      {"no count", {I::Int(1), I::String("u")}, 0},
      {"cut short", {I::Int(1), I::Int(3), I::String("u"), I::String("k")}, 0},
      {"a number where a counted item belongs",
       {I::Int(1), I::Int(2), I::String("u"), I::Int(4)},
       0},
      {"a huge count", {I::Int(2), I::Int(0x7fffffff), I::String("u")}, 0},
      {"nothing", {}, 0},
  };
  // For the huge count, 0x7fffffff plus the four items of kind 2 would overflow a 32-bit int, so
  // the comparison with the items at hand must not depend on that sum.
  for (const auto& c : cases)
    EXPECT_EQ(VelOmyExchangeItems::HeaderLengthOf(c.items), c.header) << c.what;
}

TEST(ExchangeItems, KeepsEveryItemAndRefusesNothingInSequence) {
  VelOmyExchangeItems* items = new VelOmyExchangeItems();
  VelReportCapture reports;
  ASSERT_EQ(items->BeginStream(), S_OK);
  EXPECT_EQ(items->WriteInt(5), S_OK);  // not a header kind: kept all the same
  EXPECT_EQ(items->WriteDouble(2.5), S_OK);
  EXPECT_EQ(items->WriteBinary(nullptr, 0), S_OK);  // an empty binary is an item too
  EXPECT_EQ(items->WriteBinary("ab", 2), S_OK);
  // Null data is taken with length 0 but refused with length 3, and the refused call leaves no
  // item in the list compared below.
  EXPECT_EQ(items->WriteBinary(nullptr, 3), E_INVALIDARG);
  EXPECT_EQ(items->EndStream(), S_OK);
  EXPECT_EQ(items->WriteInt(1), E_UNEXPECTED);  // after the end
  EXPECT_EQ(items->Items(),
            (VelComSidlMessage{I::Int(5), I::Double(2.5), I::Binary(""), I::Binary("ab")}));
  // 4 bytes for the int, 8 for the double, 0 for the empty binary and 2 for "ab".
  EXPECT_EQ(items->ValueBytes(), 14u);
  EXPECT_EQ(reports.Count(), 2u);
  items->Release();
}

// Each refusal is told apart by its report alone: no two share a line.
TEST(ExchangeItems, EachRefusalHasAReportOfItsOwn) {
  using Step = std::function<void(VelOmyExchangeItems*)>;
  const Step begin = [](VelOmyExchangeItems* h) { h->BeginStream(); };
  const Step end = [](VelOmyExchangeItems* h) { h->EndStream(); };
  const struct {
    const char* what;
    std::vector<Step> before;
    Step refused;
  } cases[] = {
      {"begun twice", {begin}, begin},
      {"an item before the begin", {}, [](VelOmyExchangeItems* h) { h->WriteInt(1); }},
      {"an item after the end", {begin, end}, [](VelOmyExchangeItems* h) { h->WriteInt(1); }},
      {"a negative length", {begin}, [](VelOmyExchangeItems* h) { h->WriteBinary("a", -1); }},
      {"a length without data", {begin}, [](VelOmyExchangeItems* h) { h->WriteBinary(nullptr, 1); }},
      {"a binary before the begin", {}, [](VelOmyExchangeItems* h) { h->WriteBinary("a", 1); }},
      {"a binary after the end", {begin, end}, [](VelOmyExchangeItems* h) { h->WriteBinary("a", 1); }},
      {"an end before the begin", {}, end},
      {"ended twice", {begin, end}, end},
  };
  std::set<std::pair<std::string, int>> seen;
  for (const auto& c : cases) {
    VelOmyExchangeItems* holder = new VelOmyExchangeItems();
    for (const Step& step : c.before) step(holder);
    // The capture starts after the preparing steps, so they cannot add to the count. The holder is
    // released before the assertion, because a failed ASSERT leaves the test at once and would
    // leak it.
    VelReportCapture reports;
    c.refused(holder);
    holder->Release();
    ASSERT_EQ(reports.Count(), 1u) << c.what;
    EXPECT_TRUE(seen.insert({reports.reports[0].file, reports.reports[0].line}).second)
        << c.what << " shares line " << reports.reports[0].line;
  }
}

// `noTube` wraps nothing, while `metered` wraps a tube but is given no place for the result. With
// a tube behind it, the second kind of call can be refused for the null place alone.
TEST(MeteredTube, EachRefusalHasAReportOfItsOwn) {
  VelIComSidlStreamTube_var streams;
  streams.Attach(new VelOmyTubeFromStreams(VelBaseUnknown_var(), VelBaseUnknown_var()));
  VelIComSidlStreamTube_var noTube;
  noTube.Attach(new VelOmyMeteredTube(nullptr, nullptr));
  VelIComSidlStreamTube_var metered;
  metered.Attach(new VelOmyMeteredTube(streams.GetPointer(), nullptr));
  VelIComSidlOutputStream* query = nullptr;
  VelIComSidlInputStream* answer = nullptr;
  const struct {
    const char* what;
    std::function<HRESULT()> refused;
  } cases[] = {
      {"a query without a tube", [&] { return noTube->GetQueryStream(&query); }},
      {"a query without a place for it", [&] { return metered->GetQueryStream(nullptr); }},
      {"an answer without a tube", [&] { return noTube->GetAnswerStream(&answer); }},
      {"an answer without a place for it", [&] { return metered->GetAnswerStream(nullptr); }},
  };
  std::set<int> lines;
  for (const auto& c : cases) {
    VelReportCapture reports;
    EXPECT_EQ(c.refused(), E_UNEXPECTED) << c.what;
    ASSERT_EQ(reports.Count(), 1u) << c.what;
    EXPECT_TRUE(lines.insert(reports.reports[0].line).second)
        << c.what << " shares line " << reports.reports[0].line;
  }
  // The refused calls on `noTube` had the addresses of these two pointers and must not have
  // written to them.
  EXPECT_EQ(query, nullptr);
  EXPECT_EQ(answer, nullptr);
}

// The result is a zero-based place counted after the header, or -1 when the queries agree. In
// "second differs" the items behind the headers are a, b and a, c, which gives 1. When one query
// ends first, the result is the length of the shorter one: 2 for "longer", 1 for "shorter".
TEST(ExchangeItems, TellsTheFirstDifferenceOfTheQueriesProper) {
  const VelComSidlMessage recorded = {I::Int(1), I::Int(1), I::String("old"), I::Binary("a"),
                                      I::Binary("b")};
  const struct {
    const char* what;
    VelComSidlMessage sent;
    long at;
  } cases[] = {
      {"same body, new header",
       {I::Int(1), I::Int(1), I::String("new"), I::Binary("a"), I::Binary("b")},
       -1},
      {"same body, no header", {I::Binary("a"), I::Binary("b")}, -1},
      {"second differs", {I::Int(1), I::Int(1), I::String("x"), I::Binary("a"), I::Binary("c")}, 1},
      {"longer", {I::Binary("a"), I::Binary("b"), I::Int(0)}, 2},
      {"shorter", {I::Binary("a")}, 1},
      {"kind differs", {I::String("a"), I::Binary("b")}, 0},
  };
  // The 3 is the recorded header: the kind, a count of 1 and one string. The sent message has its
  // own header measured, so one without a header is compared from its first item.
  for (const auto& c : cases)
    EXPECT_EQ(VelOmyExchangeItems::FirstDifference(recorded, 3, c.sent,
                                                   VelOmyExchangeItems::HeaderLengthOf(c.sent)),
              c.at)
        << c.what;
}

}  // namespace
