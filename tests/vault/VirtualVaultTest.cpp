// The virtual-vault library's own pieces: URL text forms, placing a
// reference under a root, the parameter table, the size collection, the
// connection over lock bytes, and the do-nothing soft component.
#include <gtest/gtest.h>

#include <string>

#include "VVSDummyVSCpt.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyStreamLockBytesHandler.h"
#include "VelTestFolder.h"
#include "VelVVSStreamSizes.h"
#include "VelVVSURLConnection.h"
#include "VelVVSUnicodeStringHashtable.h"
#include "VelVVSUrl.h"
#include "VelVVSUrlUtils.h"

namespace {

// One text and what parsing it must give. The last three fields are not read when valid is false.
// The text is a std::string, not a char pointer, so that a case can carry a NUL byte.
struct ParseCase {
  std::string text;
  bool valid;
  const char* protocol;
  const char* site;
  const char* identifier;
};

TEST(VaultUrl, ParsesTextForms) {
  const ParseCase cases[] = {
      {"S:///", true, "S", "", ""},
      {"S://", true, "S", "", ""},
      {"WyrLV:///doc1", true, "WyrLV", "", "doc1"},
      {"FVS://server/doc1", true, "FVS", "server", "doc1"},
      {"FVS://server", true, "FVS", "server", ""},
      // Only the first slash after the site separates: the rest is the
      // identifier, as it is (nothing is decoded).
      {"S:///a/b", true, "S", "", "a/b"},
      {"S:///..", true, "S", "", ".."},
      {"S:///%2e%2e", true, "S", "", "%2e%2e"},
      {"S:///a://b", true, "S", "", "a://b"},
      {"S.v2+x://h:81/d", true, "S.v2+x", "h:81", "d"},
      {"", false, "", "", ""},
      {"S", false, "", "", ""},
      {"S:/", false, "", "", ""},
      {"://site/doc", false, "", "", ""},
      {"a/b://site/doc", false, "", "", ""},
      {"a\\b:///doc", false, "", "", ""},
      {"S://si\\te/doc", false, "", "", ""},
      {"S://si\nte/doc", false, "", "", ""},
      {std::string("S:///doc\0hidden", 15), false, "", "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // Starts from old values so that a refused text which had already overwritten one part would
    // show up against the copy.
    VelVVSUrl url(VelUnicodeString("Old"), VelUnicodeString("old"), VelUnicodeString("old"));
    const VelVVSUrl before = url;
    HRESULT hr = url.BuildFromText(VelUnicodeString(c.text));
    if (!c.valid) {
      EXPECT_EQ(hr, E_INVALIDARG);
      EXPECT_EQ(url, before);
      // The constructor has no result to return, so a refused text shows as an empty URL.
      EXPECT_TRUE(VelVVSUrl(VelUnicodeString(c.text)).IsEmpty());
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(url.GetProtocol(), c.protocol);
    EXPECT_EQ(url.GetSite(), c.site);
    EXPECT_EQ(url.GetIdentifier(), c.identifier);
    // The text form reads back as the same URL.
    VelVVSUrl back;
    ASSERT_EQ(back.BuildFromText(url.GetText()), S_OK) << url.GetText().ConvertToChar();
    EXPECT_EQ(back, url);
  }
}

TEST(VaultUrl, RootTextForm) {
  // An empty site and identifier still get their slashes, so the text can be parsed again.
  EXPECT_EQ(VelVVSUrl(VelUnicodeString("S"), VelUnicodeString(), VelUnicodeString()).GetText(),
            "S:///");
  EXPECT_EQ(
      VelVVSUrl(VelUnicodeString("P"), VelUnicodeString("h"), VelUnicodeString("d")).GetText(),
      "P://h/d");
  EXPECT_TRUE(VelVVSUrl().IsEmpty());
  EXPECT_FALSE(VelVVSUrl(VelUnicodeString("S:///")).IsEmpty());
}

struct MergeCase {
  const char* reference;
  const char* root;
  HRESULT result;
  const char* merged;
};

TEST(VaultUrl, MergesReferenceUnderRoot) {
  const MergeCase cases[] = {
      {"FVS://server/doc1", "S:///", S_OK, "S:///doc1"},
      {"S:///doc1", "S:///", S_OK, "S:///doc1"},
      {"FVS://server/", "S:///", S_OK, "S:///"},
      {"FVS://server/doc1", "S://site/", S_OK, "S://site/doc1"},
      {"FVS://server/doc1", "S://site/folder", S_OK, "S://site/folder/doc1"},
      {"FVS://server/", "S://site/folder", S_OK, "S://site/folder"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(std::string(c.reference) + " under " + c.root);
    VelVVSUrl url;
    ASSERT_EQ(VelVVSUrlUtils::MergeUrlFromReference(VelVVSUrl(VelUnicodeString(c.reference)),
                                                    VelVVSUrl(VelUnicodeString(c.root)), url),
              c.result);
    EXPECT_EQ(url.GetText(), c.merged);
  }
  // Without a root there is no vault to place the reference in.
  VelVVSUrl untouched(VelUnicodeString("K:///keep"));
  EXPECT_EQ(VelVVSUrlUtils::MergeUrlFromReference(VelVVSUrl(VelUnicodeString("FVS://s/d")),
                                                  VelVVSUrl(), untouched),
            E_INVALIDARG);
  // The output argument keeps its earlier value when the merge is refused.
  EXPECT_EQ(untouched.GetText(), "K:///keep");
}

TEST(VaultParameters, KeysAndCopies) {
  VelVVSUnicodeStringHashtable table;
  // Put returns 1 for a new key and 0 when it replaces the value of an existing one.
  EXPECT_EQ(table.Put("FVS.Schema", "S"), 1);
  EXPECT_EQ(table.Put("FVS.Schema", "T"), 0);
  EXPECT_TRUE(table.ContainsKey("FVS.Schema"));
  EXPECT_FALSE(table.ContainsKey("fvs.schema"));
  VelUnicodeString value("unchanged");
  EXPECT_EQ(table.GetString("missing", value), E_FAIL);
  EXPECT_EQ(value, "unchanged");
  // Copied while the value is "T"; the later "U" must not reach the copy, nor the removal from the
  // copy reach the table.
  VelVVSUnicodeStringHashtable copy(table);
  table.Put("FVS.Schema", "U");
  ASSERT_EQ(copy.GetString("FVS.Schema", value), S_OK);
  EXPECT_EQ(value, "T");
  EXPECT_EQ(copy.Remove("FVS.Schema"), 1);
  EXPECT_EQ(copy.Remove("FVS.Schema"), 0);
  EXPECT_EQ(copy.Size(), 0);
  EXPECT_EQ(table.Size(), 1);
}

TEST(VaultStreamSizes, OwnsWhatItIsGiven) {
  VelVVSStreamSizes sizes;
  EXPECT_EQ(sizes.PutStreamSize(nullptr), E_INVALIDARG);
  const VelVVSUrl a(VelUnicodeString("S:///a")), b(VelUnicodeString("S:///b"));
  // The sizes are not deleted here, since the collection owns them once they are put.
  ASSERT_EQ(sizes.PutStreamSize(new VelVVSStreamSize(a, 3)), S_OK);
  ASSERT_EQ(sizes.PutStreamSize(new VelVVSStreamSize(b, 0)), S_OK);
  EXPECT_EQ(sizes.Size(), 2);
  // Positions count from 1: with two entries, 1 and 2 are valid, while 0 and 3 give null.
  EXPECT_EQ(sizes.Get(0), nullptr);
  EXPECT_EQ(sizes.Get(3), nullptr);
  ASSERT_NE(sizes.Get(1), nullptr);
  EXPECT_EQ(sizes.Get(1)->GetUrl(), a);
  ASSERT_NE(sizes.Find(b), nullptr);
  // A size of 0 is a real entry; a missing URL is told by the null pointer, not by the size.
  EXPECT_EQ(sizes.Find(b)->GetSizeInKB(), 0u);
  EXPECT_EQ(sizes.Find(VelVVSUrl(VelUnicodeString("S:///c"))), nullptr);
}

TEST(VaultConnection, HoldsItsLockBytes) {
  VelTestFolder folder;
  auto* storage =
      new VelOmyStorageHandler(VelUnicodeString(folder.File("c.stg")), VEL_STG_RECORD_DATA, 1);
  ASSERT_NE(storage->GetStorage(), nullptr);
  auto* lockBytes = new VelOmyStreamLockBytesHandler(storage, "doc");
  // The lock bytes are used after this release, so they must hold their own reference to the
  // storage.
  storage->Release();
  uint32_t written = 0;
  ASSERT_EQ(lockBytes->WriteAt(0, "hello", 5, &written), S_OK);

  VelVVSURLConnection connection;
  char buffer[8];
  // Starts at 7 so that the 0 below proves a failed read resets the count.
  uint32_t read = 7;
  EXPECT_EQ(connection.ReadAt(0, buffer, sizeof buffer, &read), E_UNEXPECTED);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(connection.GetILockBytes2(), nullptr);
  const VelVVSUrl url(VelUnicodeString("S:///doc"));
  EXPECT_EQ(connection.InitWith(url, nullptr), E_INVALIDARG);
  EXPECT_FALSE(connection.IsOpen());

  ASSERT_EQ(connection.InitWith(url, lockBytes), S_OK);
  lockBytes->Release();  // the connection keeps the object alive
  EXPECT_EQ(connection.GetUrl(), url);
  std::string all;
  ASSERT_EQ(connection.ReadAll(all), S_OK);
  EXPECT_EQ(all, "hello");
  VelILockBytes2* given = connection.GetILockBytes2();
  ASSERT_NE(given, nullptr);
  // GetILockBytes2 hands out a reference that the caller must release.
  given->Release();
  EXPECT_EQ(connection.ReadAt(1, buffer, 3, &read), S_OK);
  // Three bytes from offset 1 of "hello" are "ell". The string is built from the count because the
  // read adds no terminating NUL.
  EXPECT_EQ(std::string(buffer, read), "ell");
}

TEST(VaultDummyComponent, OffersNothing) {
  auto* dummy = new VVSDummyVSCpt();
  EXPECT_STREQ(dummy->IsA(), "VVSDummyVSCpt");
  EXPECT_EQ(dummy->CreateItself(), nullptr);
  VelVVSURLConnection connection;
  const VelVVSUrl url(VelUnicodeString("S:///d"));
  VelVVSUrl out;
  VelRawCollPV urls;
  VelVVSStreamSizes sizes;
  VelUnicodeString text;
  EXPECT_TRUE(dummy->GetSiteName().IsEmpty());
  EXPECT_EQ(dummy->GetParameter("k", text), E_NOTIMPL);
  EXPECT_EQ(dummy->OpenConnection(url, connection, 0), E_NOTIMPL);
  EXPECT_FALSE(connection.IsOpen());
  // S_FALSE counts as success under SUCCEEDED, so a caller must compare with the exact code to
  // learn that nothing exists.
  EXPECT_EQ(dummy->Exists(url), S_FALSE);
  EXPECT_EQ(dummy->ComputeUrl(url, out, 0), E_NOTIMPL);
  // Listing the roots succeeds with an empty collection, unlike the calls that answer E_NOTIMPL.
  EXPECT_EQ(dummy->GetRootUrls(urls), S_OK);
  EXPECT_EQ(urls.Size(), 0);
  EXPECT_EQ(dummy->GetStreamSizes(urls, sizes), E_NOTIMPL);
  EXPECT_EQ(dummy->IsAsynchronousTransfertAllowed(), 0);
  EXPECT_EQ(dummy->SupportLargeFile(), 0);
  dummy->Release();
}

}  // namespace
