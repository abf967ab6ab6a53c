// The default session record manager as a client reaches it: created by
// class name through the component runtime, answering for a session that
// records nothing, and carrying its extensions.
#include <gtest/gtest.h>

#include <set>

#include "VelDictionary.h"
#include "VelICreateInstance.h"
#include "VelIOmyOfflineDataAccess.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelOmySessionDefaultManager.h"
#include "VelQuery.h"
#include "VelReportCapture.h"

namespace {

VelIOmySessionRecordManager* CreateDefaultManager() {
  void* out = nullptr;
  if (FAILED(VelInstantiateComponent("VelOmySessionDefaultManager",
                                     VelIOmySessionRecordManager::ClassId(), &out)))
    return nullptr;
  return static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
}

// Counts the default managers alive, through a class derived in the test.
struct CountedManager : VelOmySessionDefaultManager {
  CountedManager() { ++alive; }
  ~CountedManager() override { --alive; }
  static int alive;
};
int CountedManager::alive = 0;

TEST(SessionDefaultManager, IsCreatedByName) {
  VelIOmySessionRecordManager_var manager;
  {
    VelIOmySessionRecordManager* raw = CreateDefaultManager();
    ASSERT_NE(raw, nullptr);
    manager = raw;
    raw->Release();
  }
  EXPECT_STREQ(manager->IsA(), "VelOmySessionDefaultManager");
  EXPECT_TRUE(manager->IsAKindOf("VelOmySessionDefaultManager"));
  EXPECT_TRUE(manager->IsAKindOf("VelIOmySessionRecordManager"));
  EXPECT_EQ(VelOmySessionDefaultManager::CreateItself(), nullptr);

  // Each creation is a new object.
  VelIOmySessionRecordManager* other = CreateDefaultManager();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, manager.GetPointer());
  other->Release();
}

TEST(SessionDefaultManager, RecordsAndOpensNothing) {
  VelIOmySessionRecordManager_var manager;
  manager = CreateDefaultManager();
  manager->Release();  // the _var holds the one reference left
  ASSERT_TRUE(manager);
  VelReportCapture reports;
  EXPECT_EQ(manager->GetRecordMode(), VelIOmySessionRecordManager::NoRecording);
  EXPECT_EQ(int(manager->GetRecordMode()), 1);
  for (const char* path : {static_cast<const char*>(nullptr), "", "/no/such/file", "/tmp"})
    EXPECT_EQ(manager->SetPathToRecordData(path), S_OK) << (path ? path : "null");
  VelUnicodeString cache("untouched");
  EXPECT_EQ(manager->GetPathToCache(cache), E_NOTIMPL);
  EXPECT_EQ(cache.GetUTF8(), "untouched");
  for (unsigned long mode : {0x0ul, 0x2ul, 0x1002ul}) {
    EXPECT_EQ(manager->OpenLocalSaveStorage(mode), nullptr);
    EXPECT_EQ(manager->OpenLocalVaultStorage(mode), nullptr);
  }
  EXPECT_EQ(manager->OpenMessageStorage(), nullptr);
  EXPECT_EQ(reports.Count(), 0u);
}

TEST(SessionDefaultManager, TheCreationFactoryMakesADistinctManagerEachTime) {
  // The factory reached as the runtime reaches it: the creation function of
  // the VelICreateInstance row of the extension.
  const VelMetaClass* meta = fct_FindMetaObject("VelOmySessionDefaultManagerCreateInstance");
  ASSERT_NE(meta, nullptr);
  VelDictionaryRow row;
  ASSERT_TRUE(VelFindDictionaryRow(meta, VelICreateInstance::ClassId(), &row));
  VelBaseUnknown* made = row.create(nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  VelICreateInstance* factory = static_cast<VelICreateInstance*>(made);

  EXPECT_EQ(factory->CreateInstance(nullptr), E_FAIL);
  std::set<VelBaseUnknown*> objects;
  for (int i = 0; i < 3; ++i) {
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(&out), S_OK);
    auto* object = static_cast<VelBaseUnknown*>(out);
    EXPECT_STREQ(object->IsA(), "VelOmySessionDefaultManager");
    objects.insert(object);
  }
  EXPECT_EQ(objects.size(), 3u);
  for (VelBaseUnknown* object : objects) object->Release();  // the one reference each (ASan checks)
  factory->Release();
}

TEST(SessionDefaultManager, ExtensionsAreObjectsOfTheirOwnKeptForTheManager) {
  CountedManager* manager = new CountedManager();
  ASSERT_EQ(CountedManager::alive, 1);
  void* out = nullptr;
  ASSERT_EQ(manager->QueryInterface(VelIOmySessionRecordManager::ClassId(), &out), S_OK);
  EXPECT_EQ(out, static_cast<VelIOmySessionRecordManager*>(manager));  // the manager itself
  manager->Release();

  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(manager->QueryInterface(VelIOmyOfflineDataAccess::ClassId(), &first), S_OK);
  ASSERT_EQ(manager->QueryInterface(VelIOmyOfflineDataAccess::ClassId(), &second), S_OK);
  auto* access = static_cast<VelIOmyOfflineDataAccess*>(static_cast<VelBaseUnknown*>(first));
  EXPECT_NE(static_cast<void*>(access), static_cast<void*>(manager));
  EXPECT_EQ(first, second);  // one extension per manager: its data survives
  EXPECT_STREQ(access->IsA(), "VelOmyDefaultOfflineDataAccess");

  // The extension answers for its manager.
  void* back = nullptr;
  ASSERT_EQ(access->QueryInterface(VelIOmySessionRecordManager::ClassId(), &back), S_OK);
  EXPECT_EQ(back, static_cast<VelIOmySessionRecordManager*>(manager));
  static_cast<VelBaseUnknown*>(back)->Release();

  // The references on the extension are references on the manager.
  access->Release();
  static_cast<VelBaseUnknown*>(second)->Release();
  EXPECT_EQ(CountedManager::alive, 1);
  manager->Release();
  EXPECT_EQ(CountedManager::alive, 0);
}

TEST(SessionDefaultManager, AnExtensionOutlivesNoReferenceOnItsManager) {
  // A client that keeps only the extension keeps the manager alive.
  CountedManager* manager = new CountedManager();
  VelIOmyOfflineDataAccess* access = VelQuery<VelIOmyOfflineDataAccess>(manager);
  ASSERT_NE(access, nullptr);
  manager->Release();
  EXPECT_EQ(CountedManager::alive, 1);
  EXPECT_EQ(access->HasData("x"), S_FALSE);
  access->Release();
  EXPECT_EQ(CountedManager::alive, 0);
}

}  // namespace

namespace {

// The recording and replaying managers live in a library this program does
// not link: the runtime finds them by class name all the same.
TEST(SessionManagersByName, TheRecordingModuleLoadsOnDemand) {
  const struct {
    const char* className;
    VelIOmySessionRecordManager::RecordMode mode;
  } cases[] = {
      {"VelOmySessionRecordingManager", VelIOmySessionRecordManager::Recording},
      {"VelOmySessionReplayingManager", VelIOmySessionRecordManager::Replaying},
  };
  for (const auto& c : cases) {
    void* out = nullptr;
    ASSERT_EQ(VelInstantiateComponent(c.className, VelIOmySessionRecordManager::ClassId(), &out),
              S_OK)
        << c.className;
    auto* manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
    EXPECT_STREQ(manager->IsA(), c.className);
    EXPECT_EQ(manager->GetRecordMode(), c.mode);
    manager->Release();
  }
}

}  // namespace
