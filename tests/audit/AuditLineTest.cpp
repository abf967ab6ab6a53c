// The line the audit log manager writes for a record: which records are
// written, and how the theme, the clock, DUMMY names and line breaks show.
#include <gtest/gtest.h>

#include <string>

#include "AuditTestSupport.h"
#include "VelOmyAuditLogMgt.h"
#include "VelOmyLogInfos.h"
#include "VelTime.h"

namespace {

TEST(AuditLineTest, LineOfARecordOfThemeAndOperation) {
  ScopedTimeZone zone(kOneHourAhead);
  VelListValVelUnicodeString list = MakeList({"A", "B"});
  VelTime time(kMarch14Afternoon);
  VelOmyLogInfos infos("Perfo", "X", list, &time);
  EXPECT_EQ(VelOmyAuditLogMgt::ComposeLine(infos, kMarch14Afternoon, 4200),
            "Time=03.14.2024-02:05:09 PM;Time_t=1710421509.004200;Operation=X;A=B\n");
}

TEST(AuditLineTest, LinesOfRecordsGivenAsText) {
  struct Case {
    const char* text;
    int64_t seconds;
    int32_t microseconds;
    const char* line;  // "" when nothing is written
  } cases[] = {
      {"Them=Perfo;Time=T;Operation=X;A=B\n", 1710421509, 4200, "Time=T;Time_t=1710421509.004200;Operation=X;A=B\n"},
      {"Them=Perfo;Time=T;Operation=X\n", 7, 0, "Time=T;Time_t=7.000000;Operation=X\n"},
      {"Them=Perfo;Time=T;Operation=X\n", 7, 999999, "Time=T;Time_t=7.999999;Operation=X\n"},
      // Past 2038 the seconds do not wrap.
      {"Them=Perfo;Time=T;Operation=X\n", 4102444800LL, 1, "Time=T;Time_t=4102444800.000001;Operation=X\n"},
      // No second pair: nothing to put the clock after.
      {"Them=Perfo;Time=T\n", 7, 0, "Time=T\n"},
      // The item named DUMMY shows its value alone, wherever it stands.
      {"Them=Perfo;Time=T;Operation=X;DUMMY=abc;C=D\n", 7, 0, "Time=T;Time_t=7.000000;Operation=X;abc;C=D\n"},
      {"Them=Perfo;Time=T;Operation=X;A=DUMDUMMY=MY=v\n", 7, 0, "Time=T;Time_t=7.000000;Operation=X;A=v\n"},
      // Written verbatim, never as a format.
      {"Them=Perfo;Time=T;Operation=X;F=%s%n%d%%\n", 7, 0, "Time=T;Time_t=7.000000;Operation=X;F=%s%n%d%%\n"},
      // One line per record, ended by one line feed.
      {"Them=Perfo;Time=T;Operation=X;A=B", 7, 0, "Time=T;Time_t=7.000000;Operation=X;A=B\n"},
      {"Them=Perfo;Time=T;Operation=X;A=one\ntwo\r\n", 7, 0, "Time=T;Time_t=7.000000;Operation=X;A=one\\ntwo\\r\n"},
      // Only a first pair that is exactly the theme Perfo is written.
      {"Them=Perfo2;Time=T;Operation=X\n", 7, 0, ""},
      {"Them=Perf;Time=T;Operation=X\n", 7, 0, ""},
      {"Them=Other;Time=T;Operation=Them=Perfo;A=Them=Perfo\n", 7, 0, ""},
      {"Time=T;Them=Perfo;Operation=X\n", 7, 0, ""},
      {" Them=Perfo;Time=T\n", 7, 0, ""},
      {"them=Perfo;Time=T\n", 7, 0, ""},
      // Nothing but the theme: nothing to write.
      {"Them=Perfo\n", 7, 0, ""},
      {"Them=Perfo;\n", 7, 0, ""},
      {"Them=Perfo;", 7, 0, ""},
      {"", 7, 0, ""},
  };
  for (const Case& c : cases) {
    VelOmyLogInfos infos{VelUnicodeString(c.text)};
    EXPECT_EQ(VelOmyAuditLogMgt::ComposeLine(infos, c.seconds, c.microseconds), c.line) << c.text;
  }
}

TEST(AuditLineTest, LinesOfRecordsGivenAsItems) {
  struct Case {
    std::vector<std::string> items;
    const char* line;
  } cases[] = {
      {{"Them", "Perfo", "Time", "T", "Operation", "X", "DUMMY", "abc"}, "Time=T;Time_t=7.000000;Operation=X;abc\n"},
      {{"Them", "Perfo", "Time", "T", "Note", "a\nb"}, "Time=T;Time_t=7.000000;Note=a\\nb\n"},
      // A theme value that only starts with Perfo, however the text reads.
      {{"Them", "Perfo;Time", "T", "Operation"}, ""},
      {{"Them", "Perfo2", "Time", "T"}, ""},
      {{"Them", "Perfo"}, ""},
      {{"Them"}, ""},
  };
  for (const Case& c : cases) {
    VelListValVelUnicodeString list = MakeList(c.items);
    VelOmyLogInfos infos(list);
    EXPECT_EQ(VelOmyAuditLogMgt::ComposeLine(infos, 7, 0), c.line) << c.line;
  }
}

TEST(AuditLineTest, ARecordIsUnchangedByItsLine) {
  VelOmyLogInfos infos{VelUnicodeString("Them=Perfo;Time=T;Operation=X;DUMMY=abc\n")};
  VelOmyAuditLogMgt::ComposeLine(infos, 7, 0);
  EXPECT_EQ(infos.ConvertToString(), "Them=Perfo;Time=T;Operation=X;DUMMY=abc\n");
}

}  // namespace
