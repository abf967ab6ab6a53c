// Stream names of recorded messages: the text form of an identifier and
// its parsing back, character for character.
#include <gtest/gtest.h>

#include "PLMMaintenanceMessageStreamId.h"
#include "VelReportCapture.h"

namespace {

// Checks the text form of a message stream identifier in both directions with two tables, one from
// fields to name and one from name to result and fields. Names have the form index, processor
// class and type joined by "_", except that LogoutProcessor is written without its index. The two
// directions are not exact inverses: some names parse but would be written differently, and some
// identifiers give names that are refused. Further tests cover the default identifier, the type
// texts and an unknown type value.
struct NameCase {
  const char* processorClass;
  // Not always visible in the name: the LogoutProcessor rows have the indexes 5 and 9, and neither
  // appears in the text.
  int index;
  PLMMaintenanceMessageStreamType type;
  const char* name;
};

// The index is padded to four digits with the sign outside them, so -1 gives "-0001", and a longer
// one such as 12345 is not cut.
const NameCase kNames[] = {
    {"P", 7, PLMMaintenanceInputMessage, "0007_P_Input"},
    {"P", 7, PLMMaintenanceOutputMessage, "0007_P_Output"},
    {"P", 12, PLMMaintenanceCallStackMessage, "0012_P_CallStack"},
    {"P", 0, PLMMaintenanceOutputMessage, "0000_P_Output"},
    {"P", 12345, PLMMaintenanceOutputMessage, "12345_P_Output"},
    {"P", -1, PLMMaintenanceOutputMessage, "-0001_P_Output"},
    {"", -1, PLMMaintenanceOutputMessage, "-0001__Output"},
    {"LogoutProcessor", 5, PLMMaintenanceInputMessage, "LogoutProcessor_Input"},
    {"LogoutProcessor", 9, PLMMaintenanceOutputMessage, "LogoutProcessor_Output"},
    {"Q_R", 3, PLMMaintenanceInputMessage, "0003_Q_R_Input"},
};

// The empty processor class leaves two separators side by side in the name.
TEST(MessageStreamId, DefaultIdentifier) {
  PLMMaintenanceMessageStreamId id;
  EXPECT_EQ(id.GetMessageProcessorClass(), "");
  EXPECT_EQ(id.GetMessageIndex(), -1);
  EXPECT_EQ(id.GetMessageType(), PLMMaintenanceOutputMessage);
  EXPECT_EQ(id.ConvertToString(), "-0001__Output");
}

TEST(MessageStreamId, NamesAreExact) {
  for (const NameCase& c : kNames) {
    PLMMaintenanceMessageStreamId id(c.processorClass, c.index, c.type);
    EXPECT_EQ(id.ConvertToString(), c.name) << c.name;
    PLMMaintenanceMessageStreamId copy(id);
    EXPECT_EQ(copy.ConvertToString(), c.name);
  }
}

// Rows that fail carry a null class and filler values, which Parsing does not read.
struct ParseCase {
  const char* name;
  // E_INVALIDARG also promises an untouched identifier; for E_FAIL only the result is checked.
  HRESULT result;
  // What the identifier holds after a successful parse.
  const char* processorClass;
  // For "LogoutProcessor_Input", which has no index text, this is -1.
  int index;
  PLMMaintenanceMessageStreamType type;
};

// A wrong number of parts or an unknown type text gives E_INVALIDARG; a bad index, or two parts
// whose class is not LogoutProcessor, gives E_FAIL. 4294967303 is 2^32 + 7, so a parser that cut
// it to 32 bits would wrongly accept it as 7. The lowest index is written -2147483647 - 1 because
// the literal 2147483648 does not fit in an int.
const ParseCase kParses[] = {
    {"0012_P_CallStack", S_OK, "P", 12, PLMMaintenanceCallStackMessage},
    {"0007_P_Input", S_OK, "P", 7, PLMMaintenanceInputMessage},
    {"7_P_Input", S_OK, "P", 7, PLMMaintenanceInputMessage},
    {"-0001_P_Output", S_OK, "P", -1, PLMMaintenanceOutputMessage},
    {"12345_P_Output", S_OK, "P", 12345, PLMMaintenanceOutputMessage},
    {"LogoutProcessor_Input", S_OK, "LogoutProcessor", -1, PLMMaintenanceInputMessage},
    {"0004_LogoutProcessor_Output", S_OK, "LogoutProcessor", 4, PLMMaintenanceOutputMessage},
    {"P_Output", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    {"x1_P_Input", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    // Index text out of the 32-bit range is no number, at either end.
    {"2147483647_P_Input", S_OK, "P", 2147483647, PLMMaintenanceInputMessage},
    {"-2147483648_P_Input", S_OK, "P", -2147483647 - 1, PLMMaintenanceInputMessage},
    {"2147483648_P_Input", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    {"-2147483649_P_Input", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    {"4294967303_P_Input", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    {"99999999999999999999999_P_Input", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    {"-_P_Input", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    {"-5_P_Input", S_OK, "P", -5, PLMMaintenanceInputMessage},
    {"0001_P_Query", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    {"0001_P_output", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    {"0001_P_Input ", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    {"0001_a_b_Input", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    {"1_2_3_4_5", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    {"", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    {"Output", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    {"___", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
    // The default identifier's name: the tokenizer drops the empty part.
    {"-0001__Output", E_FAIL, nullptr, 0, PLMMaintenanceOutputMessage},
    // A log-info stream name never parses as a message stream name.
    {"2024-03-05__14h07__09sec_audit.log", E_INVALIDARG, nullptr, 0, PLMMaintenanceOutputMessage},
};

TEST(MessageStreamId, Parsing) {
  for (const ParseCase& c : kParses) {
    // The class "Z" and the index 99 occur in no row, so a field that was replaced, or one left
    // alone by mistake, shows up.
    PLMMaintenanceMessageStreamId id("Z", 99, PLMMaintenanceCallStackMessage);
    EXPECT_EQ(id.BuildFromString(c.name), c.result) << c.name;
    if (c.result == S_OK) {
      EXPECT_EQ(id.GetMessageProcessorClass(), c.processorClass) << c.name;
      EXPECT_EQ(id.GetMessageIndex(), c.index) << c.name;
      EXPECT_EQ(id.GetMessageType(), c.type) << c.name;
    } else if (c.result == E_INVALIDARG) {
      // Refused before anything was replaced.
      EXPECT_EQ(id.GetMessageProcessorClass(), "Z") << c.name;
      EXPECT_EQ(id.GetMessageIndex(), 99) << c.name;
      EXPECT_EQ(id.GetMessageType(), PLMMaintenanceCallStackMessage) << c.name;
    }
  }
}

// Reads each name and writes it again. For LogoutProcessor the index 5 does not come back, but the
// text is still the same because the index is not part of it.
TEST(MessageStreamId, NamesOfTheLibraryReadBack) {
  for (const NameCase& c : kNames) {
    // Skips the names that cannot be read back: "0003_Q_R_Input" has too many parts, and
    // "-0001__Output" loses its empty class.
    if (std::string(c.processorClass).find('_') != std::string::npos || !*c.processorClass)
      continue;
    PLMMaintenanceMessageStreamId id;
    ASSERT_EQ(id.BuildFromString(c.name), S_OK) << c.name;
    EXPECT_EQ(id.ConvertToString(), c.name);
  }
}

// A processor class holding "_" gives four parts: the name is refused as
// a message stream name (and so skipped by an enumeration).
TEST(MessageStreamId, ProcessorClassWithSeparatorDoesNotParseBack) {
  // Its name is "0003_Q_R_Input", which splits into "0003", "Q", "R" and "Input".
  PLMMaintenanceMessageStreamId id("Q_R", 3, PLMMaintenanceInputMessage);
  PLMMaintenanceMessageStreamId back;
  EXPECT_EQ(back.BuildFromString(id.ConvertToString()), E_INVALIDARG);
  // With the index part gone ("LogoutProcessor" has none) three parts are
  // read as index, processor class and type: "A_B_Input" reads "A" as an
  // index and fails.
  EXPECT_EQ(back.BuildFromString("A_B_Input"), E_FAIL);
}

TEST(MessageStreamId, TypeTexts) {
  EXPECT_EQ(ConvertMessageTypeToString(PLMMaintenanceOutputMessage), "Output");
  EXPECT_EQ(ConvertMessageTypeToString(PLMMaintenanceInputMessage), "Input");
  EXPECT_EQ(ConvertMessageTypeToString(PLMMaintenanceCallStackMessage), "CallStack");

  // Starts at a value other than the expected one, so that the write by the conversion can be
  // seen.
  PLMMaintenanceMessageStreamType type = PLMMaintenanceCallStackMessage;
  EXPECT_EQ(ConvertStringToMessageType("Input", type), S_OK);
  EXPECT_EQ(type, PLMMaintenanceInputMessage);
  EXPECT_EQ(ConvertStringToMessageType("input", type), E_INVALIDARG);
  EXPECT_EQ(ConvertStringToMessageType(" Output", type), E_INVALIDARG);
  // The two refused texts must leave the output argument as the last good conversion set it.
  EXPECT_EQ(type, PLMMaintenanceInputMessage);
}

// An unknown value does not stop the conversion: it is reported and written as "Output".
TEST(MessageStreamId, UnknownTypeIsReportedAndReadsOutput) {
  VelReportCapture capture;
  auto bad = static_cast<PLMMaintenanceMessageStreamType>(3);
  EXPECT_EQ(ConvertMessageTypeToString(bad), "Output");
  // Stops the test when there is no report, since the next lines read the first one.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].message, "Unexpected message type");
  EXPECT_EQ(capture.reports[0].file, "Tessaline\\Brannock.m\\src\\PLMMaintenanceMessageStreamId");

  PLMMaintenanceMessageStreamId id("P", 2, bad);
  EXPECT_EQ(id.ConvertToString(), "0002_P_Output");
  // Building the identifier and turning it into text add one report between them, not one each.
  EXPECT_EQ(capture.Count(), 2u);
}

}  // namespace
