// The maintenance vault as the virtual-vault layer uses it: created by name
// through the component runtime, initialised with its schema, and serving
// the documents of the current session's local vault storage.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VaultTestManager.h"
#include "VelDictionary.h"
#include "VelICreateInstance.h"
#include "VelIVVSSoftComponent.h"
#include "VelIVVSSoftComponentLifeCycle.h"
#include "VelIVVSVaultAccess.h"
#include "VelIVVSVaultQuery.h"
#include "VelIVVSVaultUrlLifeCycleManager.h"
#include "VelOmySessionRecordServices.h"
#include "VelReportCapture.h"
#include "VelReportSource.h"
#include "VelTestFolder.h"

namespace {

// The source name the vault's reports carry. Tests compare it whole with report.file, so the
// vault's reports and this constant have to change together.
const char kVaultFile[] = "Tessaline\\VelMaintenanceVault.m\\src\\VelMaintenanceVault";
const char kSchema[] = "WyrLV";

VelVVSUrl Url(const std::string& identifier, const char* protocol = kSchema) {
  return VelVVSUrl(VelUnicodeString(protocol), VelUnicodeString(), VelUnicodeString(identifier));
}

// Deletes the URLs a vault appended to a list.
struct OwnedUrls {
  // Only for lists the vault fills with URLs it allocated. The entry lists passed to
  // GetStreamSizes point at URLs of the test itself and must stay in a plain VelRawCollPV, or they
  // would be deleted here.
  VelRawCollPV list;
  ~OwnedUrls() {
    // The list counts from 1, so the last element is at Size(). The cast gives delete the real
    // type, whose destructor has to run.
    for (int i = 1; i <= list.Size(); ++i) delete static_cast<VelVVSUrl*>(list[i]);
  }
};

// The names of the elements of a storage, in order.
std::vector<std::u16string> ElementNames(VelOmyStorageHandler* storage) {
  std::vector<std::u16string> names;
  STATSTG element;
  // Only the first call passes restart 1; the following ones pass 0 to move on from the element
  // just read. The loop ends at the first result that is not 0.
  for (int restart = 1; storage->GetStorage()->EnumElements(element, restart) == 0; restart = 0)
    names.push_back(element.name);
  return names;
}

// Meant for comparing a folder before and after. A set is used because readdir promises no order;
// "." and ".." are in both sets and cancel out. A folder that does not open gives an empty set.
std::set<std::string> FolderEntries(const std::string& path) {
  std::set<std::string> entries;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) entries.insert(entry->d_name);
    closedir(dir);
  }
  return entries;
}

// A vault made by name, the record data of a session in the test's folder
// and its manager made current.
class MaintenanceVaultTest : public ::testing::Test {
 protected:
  // When an assertion fails here, gtest skips the test body but still runs TearDown, so TearDown
  // must cope with a fixture that is only partly set up.
  void SetUp() override {
    _manager = new VaultTestManager(folder.File("session.rec"));
    ASSERT_EQ(_manager->pathResult, S_OK);
    VelOmySessionRecordServices::SetCurrentManager(_manager);
    void* out = nullptr;
    ASSERT_EQ(VelInstantiateComponent("VelMaintenanceVault",
                                      VelIVVSSoftComponentLifeCycle::ClassId(), &out),
              S_OK);
    // The runtime hands back a VelBaseUnknown pointer as void*, so the cast goes through that type
    // first. Going straight from void* to the derived interface would skip any address adjustment
    // between the two classes.
    lifeCycle.Attach(
        static_cast<VelIVVSSoftComponentLifeCycle*>(static_cast<VelBaseUnknown*>(out)));
    component = VelIVVSSoftComponent_var(lifeCycle.GetPointer());
    access = VelIVVSVaultAccess_var(lifeCycle.GetPointer());
    query = VelIVVSVaultQuery_var(lifeCycle.GetPointer());
    urls = VelIVVSVaultUrlLifeCycleManager_var(lifeCycle.GetPointer());
    ASSERT_TRUE(component && access && query && urls);
  }

  void TearDown() override {
    // The manager stops being current before its reference is given up, so the session services
    // are never left pointing at a released one. The fixture's interface pointers are members and
    // outlive this call.
    VelOmySessionRecordServices::SetCurrentManager(nullptr);
    if (_manager) _manager->Release();
  }

  // Ends the session: the manager goes, closing its local vault storage.
  void EndSession() {
    VelOmySessionRecordServices::SetCurrentManager(nullptr);
    _manager->Release();
    // Null tells TearDown that the reference is already gone. PutDocument, WithLocalVault and
    // LocalVaultOpens use the pointer unchecked and must not be called after this.
    _manager = nullptr;
  }

  // FVS.Other goes in beside the schema so that tests can see Init keep the whole table and not
  // just the key it needs.
  HRESULT InitWithSchema(const char* schema = kSchema) {
    VelVVSUnicodeStringHashtable parameters;
    parameters.Put("FVS.Schema", schema);
    parameters.Put("FVS.Other", "x");
    return lifeCycle->Init(parameters);
  }

  // Stores `bytes` as the document `name` of the local vault.
  void PutDocument(const std::string& name, const std::string& bytes) {
    // Goes to the manager directly, not through the vault under test, so a document can be placed
    // even when no manager is current. Empty bytes still make a stream, which the "empty" case of
    // Exists relies on. A failed ASSERT leaves only this helper; the calling test runs on.
    VelOmyStorageHandler* vault = _manager->OpenLocalVaultStorage(2);
    ASSERT_NE(vault, nullptr);
    VelOmyStreamHandler* stream = vault->OpenStream(name, 2);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr), S_OK);
    stream->Release();
    vault->Release();
  }

  // Calls `check` with the local vault storage, or fails.
  void WithLocalVault(const std::function<void(VelOmyStorageHandler*)>& check) {
    VelOmyStorageHandler* vault = _manager->OpenLocalVaultStorage(2);
    ASSERT_NE(vault, nullptr);
    check(vault);
    vault->Release();
  }

  // Tests compare two readings and never an absolute number, because the fixture's own helpers
  // open the local vault through the same manager.
  int LocalVaultOpens() const { return _manager->localVaultOpens; }
  // TEST_F bodies are classes derived from the fixture and cannot reach its private field, so they
  // get the manager here.
  VaultTestManager* _Manager() const { return _manager; }

  // Declared first and therefore destroyed last: the folder outlives every interface pointer below
  // it.
  VelTestFolder folder;
  VelIVVSSoftComponentLifeCycle_var lifeCycle;
  VelIVVSSoftComponent_var component;
  VelIVVSVaultAccess_var access;
  VelIVVSVaultQuery_var query;
  VelIVVSVaultUrlLifeCycleManager_var urls;

 private:
  VaultTestManager* _manager = nullptr;
};

TEST_F(MaintenanceVaultTest, CreatedByNameBehindItsFiveInterfaces) {
  EXPECT_STREQ(lifeCycle->IsA(), "VelMaintenanceVault");
  EXPECT_TRUE(lifeCycle->IsAKindOf("VVSDummyVSCpt"));
  EXPECT_EQ(component->GetSiteName(), "Wyr.LocalVaultSite");
  EXPECT_EQ(component->GetVersion(), "1.1.1.1");
  // Every interface reaches the same vault: one Init is seen by all.
  ASSERT_EQ(InitWithSchema(), S_OK);
  // Init went through lifeCycle, while the values are read back through component, urls and query.
  // That only works if all of them lead to one object.
  VelUnicodeString schema;
  EXPECT_EQ(component->GetParameter("FVS.Schema", schema), S_OK);
  EXPECT_EQ(schema, kSchema);
  OwnedUrls roots;
  ASSERT_EQ(urls->GetRootUrls(roots.list), S_OK);
  ASSERT_EQ(roots.list.Size(), 1);
  EXPECT_EQ(static_cast<VelVVSUrl*>(roots.list[1])->GetText(), "WyrLV:///");
  EXPECT_EQ(query->Exists(Url("none")), S_FALSE);

  // The creation factory makes a new vault on every call, none for a null out.
  VelICreateInstance_var factory(lifeCycle.GetPointer());
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->CreateInstance(nullptr), E_FAIL);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(factory->CreateInstance(&first), S_OK);
  ASSERT_EQ(factory->CreateInstance(&second), S_OK);
  // Both vaults are still alive here, so different addresses prove different objects. Had the
  // first been released earlier, the second could have been given the same memory.
  EXPECT_NE(first, second);
  auto* made = static_cast<VelBaseUnknown*>(first);
  EXPECT_STREQ(made->IsA(), "VelMaintenanceVault");
  // A new vault is empty, whatever the one that made the factory holds.
  VelIVVSSoftComponent_var fresh(made);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->GetParameter("FVS.Schema", schema), E_FAIL);
  made->Release();
  static_cast<VelBaseUnknown*>(second)->Release();
}

TEST_F(MaintenanceVaultTest, InitSetsRootAndParameters) {
  // The preset text shows that a failed GetParameter leaves its output alone.
  VelUnicodeString value("unchanged");
  EXPECT_EQ(component->GetParameter("FVS.Schema", value), E_FAIL);
  EXPECT_EQ(value, "unchanged");
  {
    // Before Init the root is empty.
    OwnedUrls roots;
    ASSERT_EQ(urls->GetRootUrls(roots.list), S_OK);
    ASSERT_EQ(roots.list.Size(), 1);
    EXPECT_TRUE(static_cast<VelVVSUrl*>(roots.list[1])->IsEmpty());
  }

  ASSERT_EQ(InitWithSchema("S"), S_OK);
  EXPECT_EQ(component->GetParameter("FVS.Other", value), S_OK);
  EXPECT_EQ(value, "x");
  EXPECT_EQ(component->GetParameter("FVS.Missing", value), E_FAIL);

  // Without a schema the table is taken but the root stays.
  VelVVSUnicodeStringHashtable noSchema;
  noSchema.Put("FVS.Only", "y");
  EXPECT_EQ(lifeCycle->Init(noSchema), E_FAIL);
  EXPECT_EQ(component->GetParameter("FVS.Only", value), S_OK);
  // Init replaces the table and does not merge into it: FVS.Other from the earlier call is gone
  // although the second Init returned E_FAIL.
  EXPECT_EQ(component->GetParameter("FVS.Other", value), E_FAIL);
  OwnedUrls roots;
  ASSERT_EQ(urls->GetRootUrls(roots.list), S_OK);
  EXPECT_EQ(static_cast<VelVVSUrl*>(roots.list[1])->GetText(), "S:///");

  // A schema that cannot be a protocol is refused, root kept.
  VelReportCapture capture;
  // Each value is empty or holds a character that separates the parts of a URL or path. A schema
  // that is present but unusable gives E_INVALIDARG and one report, four in all, whereas a missing
  // key gave E_FAIL above.
  for (const char* bad : {"", "a/b", "a:b", "a\\b"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(InitWithSchema(bad), E_INVALIDARG);
  }
  EXPECT_EQ(capture.Count(), 4u);
  EXPECT_TRUE(capture.HasFile(kVaultFile));
  EXPECT_TRUE(VelNamesARepositorySource(kVaultFile));
  OwnedUrls after;
  ASSERT_EQ(urls->GetRootUrls(after.list), S_OK);
  EXPECT_EQ(static_cast<VelVVSUrl*>(after.list[1])->GetText(), "S:///");
}

TEST_F(MaintenanceVaultTest, OperationsItDoesNotServe) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  const VelVVSUrl doc = Url("doc");
  VelUnicodeString text;
  VelRawCollPV none;
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  // The lambdas run only in the loop below, in table order. Terminate is second, so the later
  // calls and the final parameter check also show that the vault keeps its state after Terminate.
  const Case cases[] = {
      {"SetParameter", [&] { return component->SetParameter("FVS.Schema", "T"); }, E_NOTIMPL},
      {"Terminate", [&] { return lifeCycle->Terminate(); }, S_OK},
      {"DeleteStream", [&] { return access->DeleteStream(doc); }, E_NOTIMPL},
      {"CreateCopyAsync", [&] { return access->CreateCopyAsync(doc, Url("copy")); }, E_NOTIMPL},
      {"CreateCopyAsync of lists", [&] { return access->CreateCopyAsync(none, none); }, E_NOTIMPL},
      {"GetStreamMD5", [&] { return access->GetStreamMD5(doc, text); }, E_NOTIMPL},
      {"CheckStreamIntegrity", [&] { return access->CheckStreamIntegrity(doc); }, E_NOTIMPL},
      {"DeleteUrl", [&] { return urls->DeleteUrl(doc); }, E_NOTIMPL},
      {"ReleaseUrl", [&] { return urls->ReleaseUrl(doc); }, S_FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  // None of them touched the parameters.
  EXPECT_EQ(component->GetParameter("FVS.Schema", text), S_OK);
  EXPECT_EQ(text, kSchema);
}

TEST_F(MaintenanceVaultTest, ExistsNamesStreamsOfTheLocalVault) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  PutDocument("doc1", "one");
  PutDocument("empty", "");
  struct Case {
    VelVVSUrl url;
    HRESULT expected;
  };
  // Document name and protocol are compared with their case, so DOC1 and wyrlv both miss. The site
  // plays no part: "anysite" still finds doc1. A document of no bytes counts as existing.
  const Case cases[] = {
      {Url("doc1"), S_OK},
      {Url("empty"), S_OK},
      {Url("doc2"), S_FALSE},
      {Url("DOC1"), S_FALSE},
      {VelVVSUrl(VelUnicodeString(kSchema), VelUnicodeString("anysite"), VelUnicodeString("doc1")),
       S_OK},
      {Url("doc1", "Other"), S_FALSE},
      {Url("doc1", "wyrlv"), S_FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(query->Exists(c.url), c.expected) << c.url.GetText().ConvertToChar();

  // Another protocol is answered without opening any storage.
  const int opens = LocalVaultOpens();
  EXPECT_EQ(query->Exists(Url("doc1", "Other")), S_FALSE);
  EXPECT_EQ(LocalVaultOpens(), opens);
}

TEST_F(MaintenanceVaultTest, ConnectionReadsTheDocument) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  // More than one read piece, with every byte value.
  std::string document(200000, '\0');
  // The value climbs by 16 or 17 a step (0, 16, 32, 49, ...), so neighbouring bytes differ and a
  // piece shifted by a byte shows up. As 131 is odd, any 2048 bytes in a row hold all 256 values.
  for (size_t i = 0; i < document.size(); ++i) document[i] = char((i * 131) >> 3);
  PutDocument("big", document);
  PutDocument("small", "abc");

  for (const char* name : {"big", "small"}) {
    SCOPED_TRACE(name);
    VelVVSURLConnection connection;
    ASSERT_EQ(access->OpenConnection(Url(name), connection, 0), S_OK);
    EXPECT_EQ(connection.GetUrl(), Url(name));
    std::string read;
    ASSERT_EQ(connection.ReadAll(read), S_OK);
    EXPECT_EQ(read, std::string(name) == "big" ? document : "abc");
  }

  // A connection to a new document writes it into the local vault.
  {
    VelVVSURLConnection connection;
    // Opening succeeds although the document does not exist; its absence shows only when ReadAll
    // returns E_FAIL. Callers that need to know beforehand have to ask Exists.
    ASSERT_EQ(access->OpenConnection(Url("new"), connection, 0), S_OK);
    std::string nothing;
    EXPECT_EQ(connection.ReadAll(nothing), E_FAIL);
    VelILockBytes2_var lockBytes;
    lockBytes.Attach(connection.GetILockBytes2());
    ASSERT_TRUE(lockBytes);
    uint32_t written = 0;
    ASSERT_EQ(lockBytes->WriteAt(0, "fresh", 5, &written), S_OK);
    ASSERT_EQ(lockBytes->Flush(), S_OK);
  }
  EXPECT_EQ(query->Exists(Url("new")), S_OK);
  VelVVSURLConnection again;
  ASSERT_EQ(access->OpenConnection(Url("new"), again, 0), S_OK);
  std::string fresh;
  ASSERT_EQ(again.ReadAll(fresh), S_OK);
  EXPECT_EQ(fresh, "fresh");
}

TEST_F(MaintenanceVaultTest, ReadsNeverPassTheStreamEnd) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  const uint32_t size = 3000;
  std::string document(size, '\0');
  for (uint32_t i = 0; i < size; ++i) document[i] = char('a' + i % 26);
  PutDocument("doc", document);
  VelVVSURLConnection connection;
  ASSERT_EQ(access->OpenConnection(Url("doc"), connection, 0), S_OK);

  struct Case {
    uint64_t offset;
    uint32_t count;
    uint32_t expectedRead;
  };
  // The large offsets catch arithmetic that loses bits. An offset of 2^32 cut to 32 bits would
  // become 0 and read the start of the stream. UINT64_MAX - 5 plus a count of 10 wraps round to 4,
  // which an end check made by adding would accept as inside the 3000 bytes.
  const Case cases[] = {
      {0, size, size},
      {0, size + 1, size},
      {0, UINT32_MAX, size},
      {1000, UINT32_MAX, size - 1000},
      {size - 1, 10, 1},
      {size, 10, 0},
      {size + 5, 10, 0},
      {uint64_t(1) << 32, 10, 0},
      {uint64_t(INT64_MAX), UINT32_MAX, 0},
      {UINT64_MAX, UINT32_MAX, 0},
      {UINT64_MAX - 5, 10, 0},
  };
  // The buffer holds the stream plus a guard: a read that honours the
  // stream's end never reaches the guard, whatever count it was given.
  const size_t guard = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " count " + std::to_string(c.count));
    std::vector<char> buffer(size + guard, '#');
    // A value no case expects, so a ReadAt that forgets to set the count is noticed.
    uint32_t read = 12345;
    HRESULT hr = connection.ReadAt(c.offset, buffer.data(), c.count, &read);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == E_INVALIDARG) << hr;
    // Refusing the offset is allowed as well as reading nothing, but only where no byte was due,
    // and the count must still be set to 0.
    if (FAILED(hr)) {
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(c.expectedRead, 0u);
    } else {
      EXPECT_EQ(read, c.expectedRead);
      // S_OK means the full count was delivered, S_FALSE a shorter read. Asking for 3000 bytes at
      // offset 0 gives S_OK; asking for 3001 gives the same 3000 bytes with S_FALSE.
      EXPECT_EQ(hr, read == c.count ? S_OK : S_FALSE);
      if (read) {
        EXPECT_EQ(std::memcmp(buffer.data(), document.data() + c.offset, read), 0);
      }
    }
    // Checks everything behind the expected bytes, not just the guard. At offset 1000, 2000 bytes
    // arrive and the other 1064 of the 3064 must still be '#', a character the document never
    // contains.
    EXPECT_TRUE(std::all_of(buffer.begin() + c.expectedRead, buffer.end(),
                            [](char b) { return b == '#'; }));
  }
}

TEST_F(MaintenanceVaultTest, StreamSizesInKilobytesRoundedUp) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  struct Document {
    const char* name;
    size_t bytes;
    uint32_t kilobytes;
  };
  // A started kilobyte counts in full: 1024 bytes give 1 and 1025 give 2. The last one is 1024 *
  // 1024 + 1 bytes and so gives 1025.
  const Document documents[] = {
      {"zero", 0, 0},  {"one", 1, 1},    {"k", 1024, 1},
      {"k1", 1025, 2}, {"two", 2048, 2}, {"big", 1048577, 1025},
  };
  std::vector<VelVVSUrl> list;
  for (const Document& d : documents) {
    PutDocument(d.name, std::string(d.bytes, 'z'));
    list.push_back(Url(d.name));
  }
  VelRawCollPV entries;
  // The addresses are taken only once the vector is complete. Taken in the loop above, they could
  // dangle after a later push_back moved the elements.
  for (VelVVSUrl& url : list) entries.Append(&url);
  VelVVSStreamSizes sizes;
  ASSERT_EQ(access->GetStreamSizes(entries, sizes), S_OK);
  ASSERT_EQ(sizes.Size(), int(std::size(documents)));
  for (const Document& d : documents) {
    const VelVVSStreamSize* size = sizes.Find(Url(d.name));
    ASSERT_NE(size, nullptr) << d.name;
    EXPECT_EQ(size->GetSizeInKB(), d.kilobytes) << d.name;
  }
  // A collection that already holds sizes is refused untouched.
  EXPECT_EQ(access->GetStreamSizes(entries, sizes), E_INVALIDARG);
  EXPECT_EQ(sizes.Size(), int(std::size(documents)));
}

TEST_F(MaintenanceVaultTest, StreamSizesSayWhetherAllSomeOrNoneWereFound) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  PutDocument("here", std::string(1500, 'h'));
  const VelVVSUrl here = Url("here"), missing = Url("missing"), hostile = Url("../here");
  struct Case {
    const char* name;
    std::vector<const VelVVSUrl*> entries;
    HRESULT expected;
    int sized;
  };
  // Null entries and refused names count as not found and do not stop the rest from being sized. A
  // URL listed twice gets two sizes. An empty list is S_OK because nothing in it was missed.
  const Case cases[] = {
      {"empty list", {}, S_OK, 0},
      {"all found", {&here, &here}, S_OK, 2},
      {"some found", {&missing, &here, nullptr}, S_FALSE, 1},
      {"none found", {&missing, nullptr, &hostile}, E_FAIL, 0},
  };
  VelReportCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelRawCollPV entries;
    for (const VelVVSUrl* url : c.entries) entries.Append(const_cast<VelVVSUrl*>(url));
    VelVVSStreamSizes sizes;
    EXPECT_EQ(access->GetStreamSizes(entries, sizes), c.expected);
    EXPECT_EQ(sizes.Size(), c.sized);
    for (int i = 1; i <= sizes.Size(); ++i) {
      EXPECT_EQ(sizes.Get(i)->GetUrl(), here);
      // 1500 bytes round up to 2 kilobytes.
      EXPECT_EQ(sizes.Get(i)->GetSizeInKB(), 2u);
    }
  }
  // Sizing reads: it made no stream for the missing document.
  EXPECT_EQ(query->Exists(missing), S_FALSE);
}

TEST_F(MaintenanceVaultTest, ComputeUrlPlacesReferenceUnderRoot) {
  VelVVSUrl url(VelUnicodeString("Keep:///me"));
  // Before Init there is no root to place it under.
  EXPECT_EQ(urls->ComputeUrl(VelVVSUrl(VelUnicodeString("FVS://server/doc1")), url, 0),
            E_INVALIDARG);
  EXPECT_EQ(url.GetText(), "Keep:///me");

  ASSERT_EQ(InitWithSchema(), S_OK);
  PutDocument("taken", "t");
  struct Case {
    const char* reference;
    HRESULT expected;
    const char* url;
  };
  // The reference's protocol and site are dropped and only the document name is kept. The first
  // two rows compute the same URL and both give S_OK, so computing a URL does not create the
  // document.
  const Case cases[] = {
      {"FVS://server/doc1", S_OK, "WyrLV:///doc1"},
      {"WyrLV:///doc1", S_OK, "WyrLV:///doc1"},
      // A document already there gives the root's place and S_FALSE.
      {"FVS://server/taken", S_FALSE, "WyrLV:///"},
      {"WyrLV:///taken", S_FALSE, "WyrLV:///"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    VelVVSUrl computed;
    EXPECT_EQ(urls->ComputeUrl(VelVVSUrl(VelUnicodeString(c.reference)), computed, 0), c.expected);
    EXPECT_EQ(computed.GetText(), c.url);
  }
}

TEST_F(MaintenanceVaultTest, WithoutCurrentManagerEveryAccessFails) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  PutDocument("doc", "d");
  // The manager itself lives on with its storage and document; it is merely no longer current. The
  // failures below therefore come from the vault looking up the current manager on each call.
  VelOmySessionRecordServices::SetCurrentManager(nullptr);
  VelReportCapture capture;

  EXPECT_EQ(query->Exists(Url("doc")), E_FAIL);
  VelVVSURLConnection connection;
  EXPECT_EQ(access->OpenConnection(Url("doc"), connection, 0), E_FAIL);
  EXPECT_FALSE(connection.IsOpen());
  VelVVSUrl computed(VelUnicodeString("Keep:///me"));
  EXPECT_EQ(urls->ComputeUrl(Url("doc"), computed, 0), E_FAIL);
  EXPECT_EQ(computed.GetText(), "Keep:///me");
  const VelVVSUrl doc = Url("doc");
  VelRawCollPV entries;
  entries.Append(const_cast<VelVVSUrl*>(&doc));
  VelVVSStreamSizes sizes;
  EXPECT_EQ(access->GetStreamSizes(entries, sizes), E_FAIL);
  EXPECT_EQ(sizes.Size(), 0);

  // One report for each of the four failed calls: Exists, OpenConnection, ComputeUrl and
  // GetStreamSizes.
  ASSERT_EQ(capture.Count(), 4u);
  std::set<int> lines;
  for (const auto& report : capture.reports) {
    EXPECT_EQ(report.file, kVaultFile);
    EXPECT_EQ(report.message, "OpenLocalVaultStorage failed");
    lines.insert(report.line);
  }
  // Exists and OpenConnection check in two places.
  EXPECT_EQ(lines.size(), 2u);
  // Another protocol still needs no storage.
  EXPECT_EQ(query->Exists(Url("doc", "Other")), S_FALSE);
  EXPECT_EQ(capture.Count(), 4u);
}

TEST_F(MaintenanceVaultTest, ConnectionOutlivingItsSessionFailsCleanly) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  PutDocument("doc", "bytes");
  VelVVSURLConnection opened, unread;
  ASSERT_EQ(access->OpenConnection(Url("doc"), opened, 0), S_OK);
  std::string bytes;
  ASSERT_EQ(opened.ReadAll(bytes), S_OK);
  // This connection is opened but deliberately not read before the session ends, in contrast to
  // the other one, whose bytes were already fetched by ReadAll.
  ASSERT_EQ(access->OpenConnection(Url("doc"), unread, 0), S_OK);
  EndSession();

  VelReportCapture capture;
  // A stream already read stays readable as it was; one never read cannot
  // be reached any more; neither can be written into the closed storage.
  std::string after("unchanged");
  EXPECT_EQ(opened.ReadAll(after), S_OK);
  EXPECT_EQ(after, "bytes");
  after = "unchanged";
  EXPECT_TRUE(FAILED(unread.ReadAll(after)));
  EXPECT_EQ(after, "unchanged");
  for (VelVVSURLConnection* connection : {&opened, &unread}) {
    VelILockBytes2_var lockBytes;
    lockBytes.Attach(connection->GetILockBytes2());
    // Starts at a value other than 0 to show that a failed write resets the count.
    uint32_t written = 7;
    EXPECT_TRUE(FAILED(lockBytes->WriteAt(0, "x", 1, &written)));
    EXPECT_EQ(written, 0u);
  }
  EXPECT_GT(capture.Count(), 0u);
  EXPECT_EQ(query->Exists(Url("doc")), E_FAIL);
}

// Identifiers that come from outside and must never reach a file path, SQL
// text or another storage.
TEST_F(MaintenanceVaultTest, HostileIdentifiersReachNothing) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  PutDocument("doc", "public");
  PutDocument("doc.part", "public too");
  // Neighbours a hostile name might try to reach: a stream of another
  // sub-storage and a file beside the record data.
  VelOmyStorageHandler* messages = _Manager()->OpenMessageStorage();
  ASSERT_NE(messages, nullptr);
  VelOmyStreamHandler* secret = messages->OpenStream("secret", 2);
  ASSERT_NE(secret, nullptr);
  ASSERT_EQ(secret->GetStream()->Write("secret", 6, nullptr), S_OK);
  secret->Release();
  ASSERT_TRUE(VelWriteWholeFile(folder.File("secret.txt"), "secret"));

  // Strings with an embedded null need their length given, or the constructor would stop at the
  // null. Cut there, "doc\0hidden" would turn into the existing "doc" and be found. The 4097 bytes
  // are one more than the longest name UnusualPlainNamesAreDocuments gets accepted.
  const std::string hostile[] = {
      "",
      "..",
      "../secret.txt",
      "..\\secret.txt",
      "doc/..",
      "/etc/passwd",
      "Messages/secret",
      "../Messages/secret",
      "\\\\server\\share\\doc",
      "C:\\Windows\\win.ini",
      "a\\b",
      std::string("doc\0hidden", 10),
      std::string("\0", 1),
      std::string(5000, 'a'),
      std::string(4097, 'b'),
  };
  std::vector<std::u16string> vaultBefore;
  WithLocalVault([&](VelOmyStorageHandler* vault) { vaultBefore = ElementNames(vault); });
  // Taken after secret.txt is written, so an equal set at the end means that no entry was added or
  // removed by the calls in between.
  const std::set<std::string> folderBefore = FolderEntries(folder.Path());

  VelReportCapture capture;
  for (const std::string& identifier : hostile) {
    SCOPED_TRACE("identifier of " + std::to_string(identifier.size()) +
                 " bytes: " + identifier.substr(0, 40));
    const VelVVSUrl url = Url(identifier);
    capture.Clear();
    const int opens = LocalVaultOpens();

    EXPECT_EQ(query->Exists(url), E_INVALIDARG);
    VelVVSURLConnection connection;
    EXPECT_EQ(access->OpenConnection(url, connection, 0), E_INVALIDARG);
    EXPECT_FALSE(connection.IsOpen());
    VelVVSUrl computed(VelUnicodeString("Keep:///me"));
    // Built from three parts and not from one text, so that slashes inside the identifier are not
    // taken for the borders between site and document.
    EXPECT_EQ(urls->ComputeUrl(VelVVSUrl(VelUnicodeString("FVS"), VelUnicodeString("s"),
                                         VelUnicodeString(identifier)),
                               computed, 0),
              E_INVALIDARG);
    EXPECT_EQ(computed.GetText(), "Keep:///me");
    VelRawCollPV entries;
    entries.Append(const_cast<VelVVSUrl*>(&url));
    VelVVSStreamSizes sizes;
    // E_FAIL here, unlike the other three calls: a refused entry is just one that was not found,
    // and it is the only one in the list.
    EXPECT_EQ(access->GetStreamSizes(entries, sizes), E_FAIL);
    EXPECT_EQ(sizes.Size(), 0);

    // Refused before any storage was asked for, each refusal reported by the vault.
    EXPECT_EQ(LocalVaultOpens(), opens);
    EXPECT_EQ(capture.Count(), 4u);
    for (const auto& report : capture.reports) EXPECT_EQ(report.file, kVaultFile);
  }
  // Nothing was made in the local vault or beside the record data.
  WithLocalVault([&](VelOmyStorageHandler* vault) { EXPECT_EQ(ElementNames(vault), vaultBefore); });
  EXPECT_EQ(ElementNames(messages), std::vector<std::u16string>{u"secret"});
  messages->Release();
  EXPECT_EQ(FolderEntries(folder.Path()), folderBefore);
  EXPECT_EQ(VelReadWholeFile(folder.File("secret.txt")), "secret");
}

// Unusual identifiers that are plain stream names are served as such.
TEST_F(MaintenanceVaultTest, UnusualPlainNamesAreDocuments) {
  ASSERT_EQ(InitWithSchema(), S_OK);
  // Only the exact forms refused above are off limits. "%2e%2e" is not decoded into "..", quotes
  // and SQL text are ordinary characters, and "Messages" is a stream here, unrelated to the
  // storage of that name.
  const std::string names[] = {
      "a.b",        ".hidden",  "%2e%2e",
      "with space", "quote'\"", "doc'; DROP TABLE element; --",
      "Messages",   "名前.txt", std::string(4096, 'c'),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    const VelVVSUrl url = Url(name);
    // S_FALSE rather than E_INVALIDARG: the name is accepted and the document merely does not
    // exist yet.
    EXPECT_EQ(query->Exists(url), S_FALSE);
    {
      VelVVSURLConnection connection;
      ASSERT_EQ(access->OpenConnection(url, connection, 0), S_OK);
      VelILockBytes2_var lockBytes;
      lockBytes.Attach(connection.GetILockBytes2());
      uint32_t written = 0;
      // Each document holds its own name, so reading it back would reveal two names that ended up
      // in the same stream.
      ASSERT_EQ(lockBytes->WriteAt(0, name.data(), uint32_t(name.size()), &written), S_OK);
    }
    EXPECT_EQ(query->Exists(url), S_OK);
    VelVVSURLConnection connection;
    ASSERT_EQ(access->OpenConnection(url, connection, 0), S_OK);
    std::string read;
    ASSERT_EQ(connection.ReadAll(read), S_OK);
    EXPECT_EQ(read, name);
  }
  // Each is a stream of the local vault itself, by the exact name.
  WithLocalVault([&](VelOmyStorageHandler* vault) {
    // Asks the storage directly, so a name the vault altered the same way on writing and on
    // reading would still be caught.
    for (const std::string& name : names) EXPECT_TRUE(vault->HasStream(name)) << name.substr(0, 40);
  });
}

}  // namespace
