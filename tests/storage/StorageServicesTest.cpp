// The services around the storage: lock bytes on a stream, the current
// session record manager's local vault, directory entries, the map of the
// collections library, XML traces, and the interface identifiers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OmyDirectoryEntry.h"
#include "StorageTestUtil.h"
#include "VelIOmyOfflineDataAccess.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelOmsXmlTraces.h"
#include "VelOmxBaseMap.h"
#include "VelOmxMemoryStream.h"
#include "VelOmxSmartReference.h"
#include "VelOmySessionRecordServices.h"
#include "VelOmyStreamLockBytesHandler.h"
#include "VelQuery.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

// The writes go out of order, "data" at 4 and then "head" at 0, so the stream holds "headdata".
// The sizes and texts checked below follow from those eight bytes.
TEST(LockBytes, ReadsWritesAndSizesAStream) {
  VelTestFolder folder;
  std::string path = folder.File("v.stg");
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  HandlerRef vault(root->OpenStorage("LocalVault", 2, 1));
  auto* bytes = new VelOmyStreamLockBytesHandler(vault.get(), "doc");
  vault.reset();  // the lock bytes keep the storage
  STATSTG stat;
  EXPECT_TRUE(FAILED(bytes->Stat(&stat, VEL_STATFLAG_NONAME)));  // not there yet
  uint32_t done = 0;
  // The stream does not exist yet, as the failed Stat shows, so this write creates it and starts
  // past its end. Bytes 0 to 3 get their content from the next write.
  ASSERT_EQ(bytes->WriteAt(4, "data", 4, &done), S_OK);
  EXPECT_EQ(done, 4u);
  ASSERT_EQ(bytes->WriteAt(0, "head", 4, &done), S_OK);
  char buffer[16] = {};
  // From offset 2 only six of the eight bytes are left. A read that gets fewer than the 16 asked
  // for answers S_FALSE, not an error, and `done` tells how much of the buffer counts.
  EXPECT_EQ(bytes->ReadAt(2, buffer, 16, &done), S_FALSE);
  EXPECT_EQ(std::string(buffer, done), "addata");
  ASSERT_EQ(bytes->Attach(0, 0, 0, 0), S_OK);
  ASSERT_EQ(bytes->Stat(&stat, VEL_STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize, 8u);
  EXPECT_TRUE(stat.name.empty());
  ASSERT_EQ(bytes->Stat(&stat, VEL_STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.name, u"doc");
  EXPECT_EQ(bytes->Detach(0), S_OK);
  EXPECT_EQ(bytes->LockRegion(0, 1, 0), E_NOTIMPL);
  // Cuts "headdata" down to "he", which is what the separately opened storage must read at the
  // end.
  ASSERT_EQ(bytes->SetSize(2), S_OK);
  ASSERT_EQ(bytes->Flush(), S_OK);
  // The query hands out a reference of its own, so two releases follow: one for `asked`, one for
  // the reference held since `new`.
  VelILockBytes2* asked = VelQuery<VelILockBytes2>(bytes);
  ASSERT_NE(asked, nullptr);
  asked->Release();
  bytes->Release();
  HandlerRef again(root->OpenStorage("LocalVault", VEL_STG_READ, 1));
  EXPECT_EQ(ReadStream(again.get(), "doc"), "he");
}

// A manager whose local vault is a sub-storage of a file.
class VaultManager : public VelIOmySessionRecordManager {
 public:
  // Keeps a bare pointer and takes no reference, so `root` must outlive every use of the manager.
  explicit VaultManager(VelOmyStorageHandler* root) : _root(root) {}
  RecordMode GetRecordMode() override { return Recording; }
  HRESULT SetPathToRecordData(const char*) override { return S_OK; }
  HRESULT GetPathToCache(VelUnicodeString&) override { return E_NOTIMPL; }
  VelOmyStorageHandler* OpenLocalSaveStorage(unsigned long) override { return nullptr; }
  // The caller owns the handler returned here and has to release it; the test does so through a
  // HandlerRef.
  VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode) override {
    return _root->OpenStorage("LocalVault", mode, 1);
  }
  VelOmyStorageHandler* OpenMessageStorage() override { return nullptr; }

 private:
  VelOmyStorageHandler* _root;
};

// The current manager is static state that outlasts any one test. The first check therefore relies
// on none being set beforehand, and the test ends by clearing its own.
TEST(SessionRecordServices, OpenTheCurrentManagersLocalVault) {
  EXPECT_EQ(VelOmySessionRecordServices::OpenLocalVaultStorage(2), nullptr);
  VelTestFolder folder;
  HandlerRef root(new VelOmyStorageHandler(folder.File("m.stg"), VEL_STG_RECORD_DATA, 1));
  auto* manager = new VaultManager(root.get());
  VelOmySessionRecordServices::SetCurrentManager(manager);
  manager->Release();  // the services hold their own
  {
    HandlerRef vault(VelOmySessionRecordServices::OpenLocalVaultStorage(2));
    ASSERT_TRUE(vault);
    WriteStream(vault.get(), "doc", "x");
  }
  // The vault was opened through the services, yet it shows up as an element of `root`, which
  // proves that the call reached this manager.
  EXPECT_EQ(Enumerate(root->GetStorage()).at(0).first, u"LocalVault");
  // Has to come before `root` goes out of scope, because the manager still points to it.
  VelOmySessionRecordServices::SetCurrentManager(nullptr);
  EXPECT_EQ(VelOmySessionRecordServices::OpenLocalVaultStorage(2), nullptr);
}

// A trailing slash does not count as an empty last name ("/data/rec/" gives "/data"), and a run of
// slashes separates only once ("a//b" gives "a"). A bare name lies in ".", while "/" and the empty
// path have no containing folder and must fail.
TEST(DirectoryEntry, JoinsAndSplitsPaths) {
  struct Case {
    const char* path;
    const char* folder;  // null: no containing folder
  } cases[] = {
      {"/data/rec/record.stg", "/data/rec"}, {"/data/rec/", "/data"}, {"record.stg", "."},
      {"/record.stg", "/"},                  {"a//b", "a"},           {"/", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    OmyDirectoryEntry entry{VelUnicodeString(c.path)};
    // Starts with a marker text, so that a failed call can be seen to leave its output alone.
    OmyDirectoryEntry folder{VelUnicodeString("unchanged")};
    HRESULT hr = entry.GetContainigDirectory(folder);
    if (c.folder) {
      EXPECT_EQ(hr, S_OK) << c.path;
      EXPECT_EQ(folder.GetPath().GetUTF8(), c.folder) << c.path;
    } else {
      EXPECT_TRUE(FAILED(hr)) << c.path;
      EXPECT_EQ(folder.GetPath().GetUTF8(), "unchanged") << c.path;
    }
  }
  OmyDirectoryEntry rec{VelUnicodeString("/data/rec")};
  // Joining yields exactly one slash between the parts, whether neither side brings one, both do,
  // or the folder is the root itself.
  EXPECT_EQ(OmyDirectoryEntry(rec, "Cache").GetPath().GetUTF8(), "/data/rec/Cache");
  EXPECT_EQ(OmyDirectoryEntry(VelUnicodeString("/data/rec/"), "/Cache").GetPath().GetUTF8(), "/data/rec/Cache");
  EXPECT_EQ(OmyDirectoryEntry(VelUnicodeString("/"), "Cache").GetPath().GetUTF8(), "/Cache");
}

// Counts are probed with AddRef, which returns the new count, and each probe is undone by a
// Release at once. An expected number is thus the real holders plus one.
TEST(BaseMap, KeepsOneReferenceOnEachValue) {
  VelOmxBaseMap map(VelOmxDefaultCollecManager<VelUnicodeString>::manager, com_manager, 8, 8);
  VelUnicodeString name("doc");
  // The smart reference takes over the reference that Create returns without adding another;
  // otherwise the first probe below would give 4 instead of 3.
  VelOmxSmartReference first(VelOmxMemoryStream::Create("one", 3), 0);
  VelOmxSmartReference second(VelOmxMemoryStream::Create("two", 3), 0);
  EXPECT_TRUE(map.Replace(VelOmxMapContext(VelOmxDefaultCollecManager<VelUnicodeString>::manager, com_manager, 8,
                                           &name, first.Get())));
  EXPECT_EQ(first->AddRef(), 3u);  // ours, the map's, and this one
  first->Release();
  // Replacing lets the earlier value go.
  EXPECT_TRUE(map.Replace(VelOmxMapContext(VelOmxDefaultCollecManager<VelUnicodeString>::manager, com_manager, 8,
                                           &name, second.Get())));
  EXPECT_EQ(first->AddRef(), 2u);
  first->Release();
  // A different string object with equal text must find the entry, so keys are compared by value
  // and not by address.
  VelUnicodeString same("doc"), other("none");
  VelOmxMapContext find(VelOmxDefaultCollecManager<VelUnicodeString>::manager, com_manager, 8, &same, nullptr);
  // Locate lends the pointer without adding a reference. The final count of 2 (ours and the probe)
  // would otherwise be 3.
  EXPECT_EQ(map.Locate(find, 0), second.Get());
  VelOmxMapContext miss(VelOmxDefaultCollecManager<VelUnicodeString>::manager, com_manager, 8, &other, nullptr);
  EXPECT_EQ(map.Locate(miss, 0), nullptr);
  map.RemoveAll(find);
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(second->AddRef(), 2u);
  second->Release();
}

TEST(XmlTraces, OneEscapedElementPerMessage) {
  VelTestFolder folder;
  std::string path = folder.File("trace.xml");
  // An empty path turns tracing off. Callers need not check for that: they still get an element
  // they can write to and release, and its text goes nowhere.
  VelOmsXmlTraces::SetTraceFile("");
  EXPECT_FALSE(VelOmsXmlTraces::IsActive());
  {
    VelOmsXmlMessage* message = InfoMessage();
    VelOmsXmlElement* element = VelOmsXmlTraces::GetOmsXmlTracer("PLMQuery", "Info", message, 0, "ITG");
    *element << "not written";
    element->Release();
    message->Release();
  }
  EXPECT_EQ(VelReadWholeFile(path), "");
  VelOmsXmlTraces::SetTraceFile(path);
  ASSERT_TRUE(VelOmsXmlTraces::IsActive());
  // The first text has the five characters XML reserves and a newline; the second has a control
  // character XML forbids and a byte that is not valid UTF-8.
  for (const char* text : {"a<b>&\"c'\n", "\x01\xff ok ü"}) {
    VelOmsXmlMessage* message = InfoMessage();
    VelOmsXmlElement* element = VelOmsXmlTraces::GetOmsXmlTracer("PLMQuery", "Info", message, 0, "ITG");
    *element << text << 12L;
    element->Release();
    message->Release();
  }
  VelOmsXmlTraces::SetTraceFile("");
  std::string trace = VelReadWholeFile(path);
  // Splitting at the first newline works only because the one inside the first message is written
  // as &#10;, which keeps each message on one line.
  size_t first = trace.find('\n');
  ASSERT_NE(first, std::string::npos);
  std::string one = trace.substr(0, first), two = trace.substr(first + 1);
  // Compares just the start of the line and stops at the process id, whose value changes from run
  // to run.
  EXPECT_EQ(one.rfind("<PLMQuery level=\"Info\" domain=\"ITG\" kind=\"Info\" pid=", 0), 0u) << one;
  EXPECT_NE(one.find(">a&lt;b&gt;&amp;&quot;c&apos;&#10;12</PLMQuery>"), std::string::npos) << one;
  // Each of the two bad bytes becomes one U+FFFD (EF BF BD in UTF-8), while the valid "ü" passes
  // through unchanged.
  EXPECT_NE(two.find(">\xEF\xBF\xBD\xEF\xBF\xBD ok ü12</PLMQuery>\n"), std::string::npos) << two;
  EXPECT_EQ(two.find('\n'), two.size() - 1);
}

TEST(Interfaces, HaveTheirOwnIdentifiersAndMetaClasses) {
  const VelIID* ids[] = {&VelIOmySessionRecordManager::ClassId(), &VelIOmyTubeFactory::ClassId(),
                         &VelIOmyOfflineDataAccess::ClassId(), &VelILockBytes2::ClassId()};
  // Starting `b` at a + 1 compares each of the six pairs once and no identifier with itself.
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = a + 1; b < 4; ++b) EXPECT_NE(*ids[a], *ids[b]);
  EXPECT_STREQ(VelIOmySessionRecordManager::ClassName(), "VelIOmySessionRecordManager");
  EXPECT_STREQ(VelIOmyTubeFactory::ClassName(), "VelIOmyTubeFactory");
  EXPECT_STREQ(VelIOmyOfflineDataAccess::ClassName(), "VelIOmyOfflineDataAccess");
  ASSERT_NE(VelIOmyTubeFactory::MetaObject(), nullptr);
  // Repeated calls must return the same object, so meta objects can be compared by address.
  EXPECT_EQ(VelIOmyTubeFactory::MetaObject(), VelIOmyTubeFactory::MetaObject());
  // Pins the number behind the enumerator, so that reordering the enum cannot change it unnoticed.
  EXPECT_EQ(int(VelIOmySessionRecordManager::NoRecording), 1);
}

}  // namespace
