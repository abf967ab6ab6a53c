// The log information record: the record of a theme and operation, its
// text form, and the items parsed back from a text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AuditTestSupport.h"
#include "VelOmyLogInfos.h"
#include "VelTime.h"

namespace {

using Items = std::vector<std::string>;

// The zone is one hour ahead of UTC, so the first case reads 14:05:09 local time. Going back 13
// hours gives 01:05:09 AM, 14 hours gives 00:05:09, written as 12 AM, and 2 hours gives 12:05:09,
// written as 12 PM. Both ends of the twelve-hour clock are therefore covered.
TEST(LogInfosTest, RecordOfThemeAndOperationAtAGivenTime) {
  ScopedTimeZone zone(kOneHourAhead);
  struct Case {
    time_t seconds;
    const char* time;
  } cases[] = {
      {kMarch14Afternoon, "03.14.2024-02:05:09 PM"},
      {kMarch14Afternoon - 13 * 3600, "03.14.2024-01:05:09 AM"},
      {kMarch14Afternoon - 14 * 3600, "03.14.2024-12:05:09 AM"},
      {kMarch14Afternoon - 2 * 3600, "03.14.2024-12:05:09 PM"},
  };
  for (const Case& c : cases) {
    VelListValVelUnicodeString list = MakeList({"A", "B"});
    VelTime time(c.seconds);
    VelOmyLogInfos infos("Perfo", "X", list, &time);
    EXPECT_EQ(infos.ConvertToString(), std::string("Them=Perfo;Time=") + c.time + ";Operation=X;A=B\n");
    // The caller's pairs come after the three fixed ones, in the order they were given.
    EXPECT_EQ(ToVector(infos.ExtractInfos()), (Items{"Them", "Perfo", "Time", c.time, "Operation", "X", "A", "B"}));
  }
}

TEST(LogInfosTest, RecordWithoutATimeShowsTheCurrentLocalTime) {
  VelListValVelUnicodeString list;
  // The record reads the clock itself, so its second cannot be known beforehand. Readings just
  // before and just after bracket it, and matching either one allows for a second that ticks over
  // in between.
  const VelUnicodeString before = VelTime::GetCurrentLocalTime().ConvertToString("%m.%d.%Y-%I:%M:%S %p");
  VelOmyLogInfos infos("Perfo", "X", list, nullptr);
  const VelUnicodeString after = VelTime::GetCurrentLocalTime().ConvertToString("%m.%d.%Y-%I:%M:%S %p");
  const Items items = ToVector(infos.ExtractInfos());
  // Three fixed pairs make six items, and the empty list adds none. The check is fatal because
  // items[3], the value of the time, is read next.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_TRUE(items[3] == before.GetUTF8() || items[3] == after.GetUTF8()) << items[3];
}

TEST(LogInfosTest, CallersListIsCopiedNotTaken) {
  VelListValVelUnicodeString list = MakeList({"A", "B", "C", "D"});
  VelTime time(kMarch14Afternoon);
  VelOmyLogInfos first("Perfo", "X", list, &time);
  VelOmyLogInfos second(list);
  EXPECT_EQ(ToVector(list), (Items{"A", "B", "C", "D"}));
  // Lists count from 1, so this changes "B". Both records were built earlier and must still show
  // the old items.
  list[2] = "changed";
  list.Append("E");
  EXPECT_EQ(ToVector(first.ExtractInfos()).back(), "D");
  EXPECT_EQ(ToVector(second.ExtractInfos()), (Items{"A", "B", "C", "D"}));
}

// A null text still takes its place as an empty value, so the items keep their positions: 1 for
// the theme and 5 for the operation.
TEST(LogInfosTest, NullThemeAndOperationAreEmpty) {
  VelListValVelUnicodeString list;
  VelTime time(kMarch14Afternoon);
  VelOmyLogInfos infos(nullptr, nullptr, list, &time);
  const Items items = ToVector(infos.ExtractInfos());
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[1], "");
  EXPECT_EQ(items[5], "");
}

TEST(LogInfosTest, ListToText) {
  struct Case {
    Items items;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"A"}, ""},
      {{"A", "B"}, "A=B\n"},
      {{"A", "B", "C"}, "A=B\n"},  // a last item without a partner is left out
      {{"A", "B", "C", "D"}, "A=B;C=D\n"},
      {{"", ""}, "=\n"},
      {{"Path", "C:\\temp\\new", "F", "%s%n"}, "Path=C:\\temp\\new;F=%s%n\n"},
      {{"K\xC3\xA9", "\xE2\x82\xAC"}, "K\xC3\xA9=\xE2\x82\xAC\n"},
      // A line break inside an item would make two lines of one record.
      {{"Note", "two\nlines"}, "Note=two\\nlines\n"},
      {{"Na\r\nme", "v\r"}, "Na\\r\\nme=v\\r\n"},
  };
  // Pairs are joined by ";" and closed by one line feed, while a list without a whole pair gives
  // no text at all. Line breaks turn into a backslash and a letter, but a backslash already in an
  // item is not doubled, so the two cannot be told apart in the text.
  for (const Case& c : cases) {
    VelListValVelUnicodeString list = MakeList(c.items);
    VelOmyLogInfos infos(list);
    EXPECT_EQ(infos.ConvertToString(), c.text) << c.text;
  }
}

TEST(LogInfosTest, TextToItems) {
  struct Case {
    const char* text;
    Items items;
  } cases[] = {
      {"A=B;C=D\n", {"A", "B", "C", "D"}},
      // Without its final line feed the last value stays whole.
      {"A=B;C=D", {"A", "B", "C", "D"}},
      {"A=B;C=", {"A", "B", "C", ""}},
      {"A=\n", {"A", ""}},
      {"A=B;\n", {"A", "B"}},
      {"A=B;C\n", {"A", "B"}},
      {"A=x=y;B=z\n", {"A", "x=y", "B", "z"}},  // a value may hold "="
      {"=v\n", {"", "v"}},
      {"A=B\r\n", {"A", "B\r"}},
      {"A=B\n\n", {"A", "B\n"}},
      {"K\xC3\xA9=\xE2\x82\xAC\n", {"K\xC3\xA9", "\xE2\x82\xAC"}},
      {"no pairs here\n", {}},
      {"", {}},
  };
  // Each piece between semicolons is split at its first "=", and a piece without one is dropped.
  // Just one final line feed is taken off: a second one, or a carriage return, stays in the last
  // value.
  for (const Case& c : cases) {
    VelOmyLogInfos infos{VelUnicodeString(c.text)};
    EXPECT_EQ(ToVector(infos.ExtractInfos()), c.items) << c.text;
  }
}

TEST(LogInfosTest, ItemsComeBackFromTheirText) {
  // These items survive the round trip because none holds ";" or a line break and no name holds
  // "=". The value "a=b" is written as "Url=a=b" and comes back whole, and so does the empty name.
  const Items items = {"Them", "Perfo", "Time", "03.14.2024-02:05:09 PM", "Operation", "Open", "Url", "a=b", "", "x"};
  VelListValVelUnicodeString list = MakeList(items);
  VelOmyLogInfos written(list);
  VelOmyLogInfos read(written.ConvertToString());
  EXPECT_EQ(ToVector(read.ExtractInfos()), items);
}

TEST(LogInfosTest, FormGivenIsKeptAndTheOtherComputedOnce) {
  // A text that its items would not give back: kept exactly.
  VelOmyLogInfos fromText(VelUnicodeString("A=B;C"));
  EXPECT_EQ(ToVector(fromText.ExtractInfos()), (Items{"A", "B"}));
  // Text rebuilt from the two items would be "A=B\n", so this shows that extracting them first did
  // not replace the text given.
  EXPECT_EQ(fromText.ConvertToString(), "A=B;C");

  // Items that their text would not give back: kept exactly.
  VelListValVelUnicodeString list = MakeList({"A", "x;y", "C"});
  VelOmyLogInfos fromList(list);
  EXPECT_EQ(fromList.ConvertToString(), "A=x;y\n");
  // Parsing the text would give just "A" and "x", so the items must come from the list itself.
  EXPECT_EQ(ToVector(fromList.ExtractInfos()), (Items{"A", "x;y", "C"}));
}

TEST(LogInfosTest, CopiesAreIndependent) {
  VelListValVelUnicodeString list = MakeList({"A", "B"});
  VelOmyLogInfos original(list);
  VelOmyLogInfos copy = original;
  EXPECT_EQ(copy.ConvertToString(), "A=B\n");
  // The copy is given new content after its text was asked for, and neither its text nor its items
  // may remain from before.
  copy = VelOmyLogInfos(VelUnicodeString("C=D\n"));
  EXPECT_EQ(original.ConvertToString(), "A=B\n");
  EXPECT_EQ(ToVector(copy.ExtractInfos()), (Items{"C", "D"}));
}

}  // namespace
