// The offline data access of a session record manager, reached as a client
// reaches it: named binary data stored, asked for, copied back and replaced.
#include <gtest/gtest.h>

#include <string>

#include "VelDictionary.h"
#include "VelIOmyOfflineDataAccess.h"
#include "VelIOmySessionRecordManager.h"
#include "VelOmxMemoryStream.h"
#include "VelReportCapture.h"

namespace {

const char kSource[] = "Tessaline\\Brannock.m\\src\\VelOmyDefaultOfflineDataAccess";

// A caller's memory stream, released with the test.
struct Stream {
  explicit Stream(const std::string& bytes = "")
      : raw(VelOmxMemoryStream::Create(bytes.data(), int64_t(bytes.size()))) {}
  ~Stream() { raw->Release(); }
  std::string Bytes() const { return std::string(raw->GetStream()->Bytes().begin(), raw->GetStream()->Bytes().end()); }
  uint64_t Position() const { return raw->GetStream()->Position(); }
  VelOmxMemoryStream* raw;
};

// The offline data access of a default manager made by name.
class OfflineData : public testing::Test {
 protected:
  void SetUp() override {
    void* out = nullptr;
    ASSERT_EQ(VelInstantiateComponent("VelOmySessionDefaultManager", VelIOmyOfflineDataAccess::ClassId(), &out),
              S_OK);
    access = static_cast<VelIOmyOfflineDataAccess*>(static_cast<VelBaseUnknown*>(out));
  }
  void TearDown() override {
    if (access) access->Release();
  }
  std::string Get(const char* name, HRESULT expected = S_OK) {
    Stream out;
    EXPECT_EQ(access->GetData(name, out.raw), expected) << name;
    return out.Bytes();
  }
  VelIOmyOfflineDataAccess* access = nullptr;
};

TEST_F(OfflineData, KeepsNamedBinariesAndReplacesThem) {
  const std::string parts("part\0list", 9);
  const std::string big(200000, 'z');  // more than one copying buffer
  {
    Stream a(parts), b(big);
    EXPECT_EQ(access->SetData("parts", a.raw), S_OK);
    EXPECT_EQ(access->SetData("big", b.raw), S_OK);
  }  // the caller's streams are gone; the copies stay
  EXPECT_EQ(access->HasData("parts"), S_OK);
  EXPECT_EQ(access->HasData("big"), S_OK);
  EXPECT_EQ(access->HasData("Parts"), S_FALSE);
  EXPECT_EQ(Get("parts"), parts);
  EXPECT_EQ(Get("parts"), parts);  // every copy is whole
  EXPECT_EQ(Get("big"), big);

  Stream replacement("second content");
  EXPECT_EQ(access->SetData("parts", replacement.raw), S_OK);
  EXPECT_EQ(Get("parts"), "second content");
  EXPECT_EQ(Get("big"), big);

  // An empty stream is data too.
  Stream empty;
  EXPECT_EQ(access->SetData("empty", empty.raw), S_OK);
  EXPECT_EQ(access->HasData("empty"), S_OK);
  EXPECT_EQ(Get("empty"), "");
}

TEST_F(OfflineData, KeepsAPrivateCopyOfTheWholeStream) {
  Stream caller("0123456789");
  caller.raw->SeekRaw(4, VEL_STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(access->SetData("digits", caller.raw), S_OK);
  EXPECT_EQ(caller.Position(), 4u);  // the caller's position as it was
  caller.raw->WriteRaw("XX", 2);      // later changes do not reach the copy
  EXPECT_EQ(caller.Bytes(), "0123XX6789");
  EXPECT_EQ(Get("digits"), "0123456789");
}

TEST_F(OfflineData, CopiesBackAtTheCallersPosition) {
  ASSERT_EQ(access->SetData("abc", Stream("abc").raw), S_OK);
  Stream out("head:");
  out.raw->SeekRaw(0, VEL_STREAM_SEEK_END, nullptr);
  ASSERT_EQ(access->GetData("abc", out.raw), S_OK);
  ASSERT_EQ(access->GetData("abc", out.raw), S_OK);
  EXPECT_EQ(out.Bytes(), "head:abcabc");
}

TEST_F(OfflineData, AnUnknownNameLeavesTheStreamAlone) {
  Stream out("as it was");
  VelReportCapture reports;
  EXPECT_EQ(access->GetData("never stored", out.raw), S_FALSE);
  EXPECT_EQ(out.Bytes(), "as it was");
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(OfflineData, NullStreamsAreRefusedWithAReport) {
  VelReportCapture reports;
  EXPECT_EQ(access->SetData("nothing", nullptr), E_UNEXPECTED);
  EXPECT_EQ(access->HasData("nothing"), S_FALSE);
  ASSERT_EQ(access->SetData("kept", Stream("x").raw), S_OK);
  EXPECT_EQ(access->GetData("kept", nullptr), E_UNEXPECTED);
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_EQ(reports.reports[0].file, kSource);
  EXPECT_NE(reports.reports[0].line, reports.reports[1].line);
}

// A stream the caller may only read: the copy back fails and says so.
TEST_F(OfflineData, AStreamThatRefusesTheCopyFailsWithItsCode) {
  struct ReadOnly : VelIOmxBinaryStream {
    HRESULT ReadRaw(void*, uint32_t, uint32_t* read) override {
      *read = 0;
      return S_FALSE;
    }
    HRESULT WriteRaw(const void*, uint32_t) override { return E_ACCESSDENIED; }
    HRESULT SeekRaw(int64_t, int, uint64_t* position) override {
      if (position) *position = 0;
      return S_OK;
    }
    uint64_t SizeRaw() override { return 0; }
  } readOnly;
  ASSERT_EQ(access->SetData("kept", Stream("bytes").raw), S_OK);
  VelReportCapture reports;
  EXPECT_EQ(access->GetData("kept", &readOnly), E_ACCESSDENIED);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(Get("kept"), "bytes");
}

// Two managers, two stores.
TEST_F(OfflineData, EachManagerHasItsOwnStore) {
  void* out = nullptr;
  ASSERT_EQ(VelInstantiateComponent("VelOmySessionDefaultManager", VelIOmyOfflineDataAccess::ClassId(), &out),
            S_OK);
  auto* other = static_cast<VelIOmyOfflineDataAccess*>(static_cast<VelBaseUnknown*>(out));
  ASSERT_EQ(access->SetData("mine", Stream("1").raw), S_OK);
  EXPECT_EQ(other->HasData("mine"), S_FALSE);
  other->Release();
}

}  // namespace
