// The binary stream: byte-order marks and conversion (read from hand-made
// big-endian bytes), strings and their limit, memory streams, copies with
// WriteStream, seeks, and streams over raw byte streams.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "StorageTestUtil.h"
#include "VelOmxMemoryStream.h"
#include "VelOmxSmartReference.h"
#include "VelTestFolder.h"
#include "VelWOmxBinaryStream.h"

namespace {

std::string Bytes(VelStream* s) { return std::string(s->Bytes().begin(), s->Bytes().end()); }

TEST(BinaryStream, ReadsValuesWrittenInEitherByteOrder) {
  // A mark, a 4-byte int, an 8-byte double (1.5), a 2-byte count and text.
  const unsigned char big[] = {'B', 0x01, 0x02, 0x03, 0x04, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x00, 0x05,
                               'h', 'e',  'l',  'l',  'o'};
  const unsigned char little[] = {'L', 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x05, 0x00,
                                  'h', 'e',  'l',  'l',  'o'};
  for (const auto* fixture : {big, little}) {
    VelWOmxBinaryStream in;
    in.CreateMemoryStream(fixture, sizeof big);
    ASSERT_EQ(in.ReadEndian().GetResult(), S_OK);
    EXPECT_EQ(in.IsSwapping(), (fixture == big) == (std::endian::native == std::endian::little));
    int32_t i = 0;
    double d = 0;
    VelUnicodeString text;
    EXPECT_EQ(in.ReadCType(&i, 4).GetResult(), S_OK);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(in.ReadCType(&d, 8).GetResult(), S_OK);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(in.ReadString(text, 0).GetResult(), S_OK);
    EXPECT_EQ(text.GetUTF8(), "hello");
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_TRUE(FAILED(in.ReadCType(&i, 4).GetResult()));
  }
}

TEST(BinaryStream, WhatIsWrittenReadsBack) {
  VelOmyStreamHandler handler;
  VelOmsStreamHelper out(handler.GetStream());
  int32_t i = -42;
  int64_t l = int64_t(1) << 40;
  ASSERT_EQ(out.WriteEndian().WriteCType(&i, 4).WriteCType(&l, 8).WriteString("ünï", 0).GetResult(), S_OK);
  ASSERT_EQ(out.WriteBytes("raw", 3).GetResult(), S_OK);
  ASSERT_EQ(out.Seek(OMX_SEEK_BEG, 0).GetResult(), S_OK);
  int32_t i2 = 0;
  int64_t l2 = 0;
  VelUnicodeString text;
  char raw[3];
  EXPECT_EQ(out.ReadEndian().ReadCType(&i2, 4).ReadCType(&l2, 8).ReadString(text, 0).ReadBytes(raw, 3).GetResult(),
            S_OK);
  EXPECT_EQ(i2, i);
  EXPECT_EQ(l2, l);
  EXPECT_EQ(text.GetUTF8(), "ünï");
  EXPECT_EQ(std::string(raw, 3), "raw");
}

TEST(BinaryStream, BadInputGivesFailureCodes) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"unknown mark", "X"},
      {"no mark", ""},
      {"count beyond the end", std::string("L\xFF\xFF" "abc", 6)},
      {"short count", std::string("L\x05", 2)},
  };
  for (const Case& c : cases) {
    VelWOmxBinaryStream in;
    in.CreateMemoryStream(c.bytes.data(), int64_t(c.bytes.size()));
    VelUnicodeString text("kept");
    HRESULT hr = in.ReadEndian().GetResult();
    if (SUCCEEDED(hr)) hr = in.ReadString(text, 0).GetResult();
    EXPECT_TRUE(FAILED(hr)) << c.what;
    EXPECT_EQ(text.GetUTF8(), "kept") << c.what;
  }
  VelWOmxBinaryStream unbound;
  int32_t i;
  EXPECT_EQ(unbound.ReadCType(&i, 4).GetResult(), E_UNEXPECTED);
  EXPECT_EQ(unbound.WriteCType(&i, 3).GetResult(), E_INVALIDARG);
}

TEST(BinaryStream, ATextTooLongForItsCountIsRefusedWholly) {
  VelWOmxBinaryStream out;
  out.CreateMemoryStream(nullptr, -1);
  ASSERT_EQ(out.WriteString(std::string(65535, 'a'), 0).GetResult(), S_OK);
  uint64_t size = out.GetMemoryStream()->Size();
  EXPECT_EQ(size, 65537u);
  // 65536 bytes of UTF-8 (32768 two-byte characters) do not fit a 16-bit count.
  std::string wide;
  for (int k = 0; k < 32768; ++k) wide += "é";
  EXPECT_EQ(out.WriteString(wide, 0).GetResult(), E_INVALIDARG);
  EXPECT_EQ(out.GetMemoryStream()->Size(), size);
}

TEST(BinaryStream, MemoryStreamsAndWriteStream) {
  // From a buffer: a copy, read from its beginning.
  char buffer[] = "0123456789";
  VelWOmxBinaryStream source;
  source.CreateMemoryStream(buffer, 10);
  buffer[0] = 'X';
  char two[2];
  ASSERT_EQ(source.ReadBytes(two, 2).GetResult(), S_OK);
  EXPECT_EQ(std::string(two, 2), "01");
  // WriteStream copies from the other's position to its end.
  VelWOmxBinaryStream target;
  target.CreateMemoryStream(nullptr, -1);
  ASSERT_EQ(target.WriteBytes("<", 1).WriteStream(source).WriteBytes(">", 1).GetResult(), S_OK);
  EXPECT_EQ(Bytes(target.GetMemoryStream()), "<23456789>");
  EXPECT_EQ(source.Remaining(), 0u);
  // Again after a seek to the beginning: the whole content.
  ASSERT_EQ(source.Seek(OMX_SEEK_BEG, 0).GetResult(), S_OK);
  VelWOmxBinaryStream copy;
  copy.CreateMemoryStream(nullptr, -1);
  EXPECT_EQ(copy.WriteStream(source).GetResult(), S_OK);
  EXPECT_EQ(Bytes(copy.GetMemoryStream()), "0123456789");
  EXPECT_EQ(source.Seek(OMX_SEEK_BEG, -1).GetResult(), E_INVALIDARG);
  EXPECT_EQ(source.Seek(7, 0).GetResult(), E_INVALIDARG);
  EXPECT_EQ(source.SetCompatibilityMode(0).GetResult(), S_OK);
}

TEST(BinaryStream, OverSharedRawStreams) {
  VelOmxSmartReference memory(VelOmxMemoryStream::Create(nullptr, -1), 0);
  ASSERT_TRUE(memory);
  {
    VelWOmxBinaryStream out(memory.Get());
    int32_t value = 7;
    ASSERT_EQ(out.WriteEndian().WriteCType(&value, 4).WriteString("over raw", 0).GetResult(), S_OK);
    ASSERT_EQ(out.Seek(OMX_SEEK_BEG, 0).GetResult(), S_OK);
    // A big stream copied through WriteStream in several pieces.
    VelOmxSmartReference big(VelOmxMemoryStream::Create(std::string(200000, 'z').data(), 200000), 0);
    VelWOmxBinaryStream from(big.Get());
    VelWOmxBinaryStream to;
    to.CreateMemoryStream(nullptr, -1);
    ASSERT_EQ(to.WriteStream(from).GetResult(), S_OK);
    EXPECT_EQ(to.GetMemoryStream()->Size(), 200000u);
  }
  VelWOmxBinaryStream in(memory.Get());
  int32_t value = 0;
  VelUnicodeString text;
  EXPECT_EQ(in.ReadEndian().ReadCType(&value, 4).ReadString(text, 0).GetResult(), S_OK);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(text.GetUTF8(), "over raw");
  // A second holder keeps the stream after the first lets go.
  VelOmxSmartReference second(memory.Get(), 1);
  memory = VelOmxSmartReference();
  EXPECT_EQ(second->SizeRaw(), 15u);
}

TEST(BinaryStream, OverAStorageStream) {
  VelTestFolder folder;
  std::string path = folder.File("b.stg");
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    StreamRef s(root->OpenStream("typed", 2));
    VelOmsStreamHelper out(s->GetStream());
    double d = 2.25;
    ASSERT_EQ(out.WriteEndian().WriteCType(&d, 8).WriteString("stored", 0).GetResult(), S_OK);
  }
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  StreamRef s(root->OpenStream("typed", VEL_STG_READ));
  ASSERT_TRUE(s);
  VelOmsStreamHelper in(s->GetStream());
  double d = 0;
  VelUnicodeString text;
  EXPECT_EQ(in.ReadEndian().ReadCType(&d, 8).ReadString(text, 0).GetResult(), S_OK);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(text.GetUTF8(), "stored");
}

// A stream grows by whole items, in place or by Write: a large item
// followed by small ones (a binary, then the end tag) keeps every byte, and
// the small ones after the large one land in the room it left, so the large
// item's bytes are not copied again.
TEST(BinaryStream, GrowingKeepsEveryByteAndRoomAfterALargeItem) {
  struct Case {
    size_t before, large;
    bool inPlace;
  };
  const Case cases[] = {{0, 65536, true}, {1, 65547, true}, {7, 1 << 20, false}, {3, 100, true}};
  for (const Case& c : cases) {
    VelStream stream;
    VelWOmxBinaryStream binary(&stream);
    std::string expected;
    for (size_t i = 0; i < c.before; ++i) {
      char b = char('a' + i);
      ASSERT_EQ(HRESULT(binary.WriteBytes(&b, 1)), S_OK);
      expected += b;
    }
    std::string large(c.large, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 131 + 7);
    if (c.inPlace) {
      char* room = binary.GrowInPlace(large.size());
      ASSERT_NE(room, nullptr);
      std::memcpy(room, large.data(), large.size());
    } else {
      ASSERT_EQ(HRESULT(binary.WriteBytes(large.data(), large.size())), S_OK);
    }
    expected += large;
    const char* where = stream.Bytes().data();
    for (char b : {'\x05', '\x02', '\x09'}) {
      ASSERT_EQ(HRESULT(binary.WriteBytes(&b, 1)), S_OK);
      expected += b;
    }
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), expected) << c.large;
    if (c.large > 2 * c.before) {
      EXPECT_EQ(stream.Bytes().data(), where) << c.large;
    }
  }
}

}  // namespace
