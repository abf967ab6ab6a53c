// Text, lists, tokens and dictionaries of the runtime.
#include <gtest/gtest.h>

#include "VelHashDico.h"
#include "VelListValVelUnicodeString.h"
#include "VelRawCollPV.h"
#include "VelReportCapture.h"
#include "VelToken.h"
#include "VelUnicodeString.h"

TEST(UnicodeString, LengthCountsCharactersNotBytes) {
  // Bytes that form no valid sequence count as one character each, so "\xE2\x82" gives 2 where the
  // complete three-byte form gives 1. The literal "a\xFF" "b" is split because a hex escape would
  // otherwise take the b as another digit.
  struct Case {
    const char* bytes;
    int chars;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"d\xC3\xA9j\xC3\xA0", 4},           // déjà
      {"\xE2\x82\xAC", 1},                 // €
      {"\xF0\x9F\x98\x80x", 2},            // an emoji outside the BMP, then x
      {"a\xFF" "b", 3},                    // a stray byte counts as one
      {"\xC3", 1},                         // a cut sequence: one byte, one character
      {"\xE2\x82", 2},                     // two bytes of a cut sequence
      {"\xC0\xAF", 2},                     // an overlong form is not valid UTF-8
  };
  for (const Case& c : cases) {
    VelUnicodeString s(c.bytes);
    EXPECT_EQ(s.GetLengthInChar(), c.chars) << c.bytes;
    EXPECT_EQ(s.GetLengthInByte(), strlen(c.bytes));
  }
}

TEST(UnicodeString, EightBitTextKeepsItsBytes) {
  // 0xE9 would open a three-byte UTF-8 sequence, but nothing follows it. The text must still come
  // back byte for byte, also from ConvertToUTF8.
  const char latin1[] = "caf\xE9";  // é in Latin-1, not UTF-8
  VelUnicodeString s(latin1);
  EXPECT_STREQ(s.ConvertToChar(), latin1);
  char buffer[16];
  size_t n = 0;
  ASSERT_EQ(s.ConvertToUTF8(buffer, &n), S_OK);
  EXPECT_EQ(std::string(buffer, n), latin1);
}

TEST(UnicodeString, Char16RoundTrip) {
  // The emoji takes two char16_t units, so this text has 7 units but 6 characters.
  const char16_t text[] = u"d\u00e9j\u00e0 \U0001F600";
  VelUnicodeString s;
  s.BuildFromChar16(text);
  EXPECT_EQ(s, "d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80");
  EXPECT_EQ(s.GetLengthInChar(), 6);
  EXPECT_EQ(s.ConvertToChar16(), std::u16string(text));
}

TEST(UnicodeString, SearchReplaceRemoveInsertByCharacter) {
  VelUnicodeString s("\xC3\xA9t\xC3\xA9-\xC3\xA9t\xC3\xA9");  // été-été
  // Positions count characters from 0: the two t are at 1 and 5, where byte offsets would give 2
  // and 8.
  EXPECT_EQ(s.SearchSubString("t"), 1);
  EXPECT_EQ(s.SearchSubString("t", 2), 5);
  EXPECT_EQ(s.SearchSubString("t", 6), -1);
  // With 0 as the third argument the search runs backward from position 6 and finds the t at 5;
  // the forward search from there finds nothing.
  EXPECT_EQ(s.SearchSubString("t", 6, 0), 5);  // backward
  EXPECT_EQ(s.SearchSubString("x"), -1);

  VelUnicodeString r = s;
  // A result of 0 means that a replacement was made. A pattern that is not found, or an empty one,
  // gives a nonzero result and leaves the text alone.
  EXPECT_EQ(r.ReplaceSubString("\xC3\xA9t", "ab"), 0);  // only the first
  EXPECT_EQ(r, "ab\xC3\xA9-\xC3\xA9t\xC3\xA9");
  EXPECT_NE(r.ReplaceSubString("zz", "y"), 0);
  EXPECT_NE(r.ReplaceSubString("", "y"), 0);
  EXPECT_EQ(r.ReplaceSubString("ab", ""), 0);
  EXPECT_EQ(r, "\xC3\xA9-\xC3\xA9t\xC3\xA9");

  VelUnicodeString m = s;
  m.Remove(1, 2);  // "té"
  EXPECT_EQ(m, "\xC3\xA9-\xC3\xA9t\xC3\xA9");
  // The text has 5 characters here, so only the two at positions 3 and 4 can go, whatever the
  // count asks for.
  m.Remove(3, 100);  // clamped
  EXPECT_EQ(m, "\xC3\xA9-\xC3\xA9");
  m.Insert(1, "+");
  EXPECT_EQ(m, "\xC3\xA9+-\xC3\xA9");
  // A position beyond the end appends.
  m.Insert(99, "!");
  EXPECT_EQ(m, "\xC3\xA9+-\xC3\xA9!");
  // The edits above were made on copies, so s is still the full text. Without a length the
  // substring runs to the end, and a start beyond the end gives an empty text.
  EXPECT_EQ(s.SubString(4, 2), "\xC3\xA9t");
  EXPECT_EQ(s.SubString(6), "\xC3\xA9");
  EXPECT_EQ(s.SubString(50, 2), "");
}

TEST(UnicodeString, NumberConversionCounts) {
  struct Case {
    const char* text;
    const char* format;
    int converted;
    long value;
  } cases[] = {
      {"42", "%d", 1, 42},   {"  -7x", "%d", 1, -7}, {"x1", "%d", 0, 0},
      {"", "%d", 0, 0},      {"123", "%u", 1, 123},  {"  88 rest", "%u", 1, 88},
      {"abc", "%u", 0, 0},
  };
  for (const Case& c : cases) {
    VelUnicodeString s(c.text);
    // The variable must have the type that the format writes: unsigned int for %u, int for %d.
    if (std::string(c.format) == "%u") {
      unsigned int v = 0;
      EXPECT_EQ(s.ConvertToNum(&v, c.format), c.converted) << c.text;
      // The value is compared only when a conversion took place; otherwise only the count of 0
      // matters.
      if (c.converted) {
        EXPECT_EQ(long(v), c.value);
      }
    } else {
      int v = 0;
      EXPECT_EQ(s.ConvertToNum(&v, c.format), c.converted) << c.text;
      if (c.converted) {
        EXPECT_EQ(long(v), c.value);
      }
    }
  }
  VelUnicodeString n;
  n.BuildFromNum(-12);
  EXPECT_EQ(n, "-12");
  // The precision .4 pads 7 with zeros to "0007", and the underscore is copied as plain text.
  n.BuildFromNum(7, "%-.4d_");
  EXPECT_EQ(n, "0007_");
}

TEST(UnicodeString, ConcatenationAndComparison) {
  VelUnicodeString a("ab");
  VelUnicodeString b = a + "c" + VelUnicodeString("d");
  EXPECT_EQ(b, "abcd");
  EXPECT_TRUE(a < b);
  EXPECT_NE(a, b);
  b += a;
  EXPECT_EQ(b, "abcdab");
}

TEST(ListVal, IndexesFromOne) {
  VelListValVelUnicodeString list;
  list.Append("a");
  list.Append("b");
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list[1], "a");
  EXPECT_EQ(list[2], "b");
  // Since indexes start at 1, Locate can use 0 for a value that is not in the list.
  EXPECT_EQ(list.Locate("b"), 2);
  EXPECT_EQ(list.Locate("z"), 0);
  VelReportCapture capture;
  // The valid range is 1 to Size(). Index 0 and index 3 of a list of two are both fatal errors.
  EXPECT_THROW(list[0], VelFatalReport);
  EXPECT_THROW(list[3], VelFatalReport);
}

TEST(Token, PartsBetweenSeparators) {
  // Each call continues where the last one stopped. The form with an output argument returns 0
  // while there is a part and nonzero at the end; the other form returns the part itself.
  VelToken t("0007_P_Input");
  VelUnicodeString part;
  EXPECT_EQ(t.GetNextToken("_", part), 0);
  EXPECT_EQ(part, "0007");
  EXPECT_EQ(t.GetNextToken("_"), "P");
  EXPECT_EQ(t.GetNextToken("_", part), 0);
  EXPECT_EQ(part, "Input");
  EXPECT_NE(t.GetNextToken("_", part), 0);

  VelToken empty("__a__b_");  // empty parts give nothing
  EXPECT_EQ(empty.GetNextToken("_"), "a");
  EXPECT_EQ(empty.GetNextToken("_"), "b");
  EXPECT_NE(empty.GetNextToken("_", part), 0);
}

TEST(HashDico, LocateGivesValueOrNull) {
  VelHashDico d;
  char host[] = "127.0.0.1";
  EXPECT_EQ(d.Insert("host", host), 1);
  // Pointers are compared here: the dictionary gives back the address it was given, not a copy of
  // the text.
  EXPECT_EQ(d.Locate("host"), host);
  EXPECT_EQ(d.Locate("port"), nullptr);
  char other[] = "x";
  // Inserting under an existing key returns 0, but it still replaces the value; a new key returns
  // 1.
  EXPECT_EQ(d.Insert("host", other), 0);
  EXPECT_EQ(d.Locate("host"), other);
  EXPECT_EQ(d.Remove("host"), 1);
  EXPECT_EQ(d.Locate("host"), nullptr);
}

TEST(RawCollPV, AppendAndIndex) {
  VelRawCollPV c;
  int a = 1, b = 2;
  c.Append(&a);
  c.Append(&b);
  EXPECT_EQ(c.Size(), 2);
  EXPECT_EQ(c[1], &a);
  EXPECT_EQ(c[2], &b);
  // An index past the end gives null here, unlike VelListValVelUnicodeString, where it is a fatal
  // error.
  EXPECT_EQ(c[3], nullptr);
}
