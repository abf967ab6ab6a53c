// The library's registrations: for every class of the library present in
// the build, its meta-class record and its dictionary row exactly as the
// library declares them, and its creation function exported under its plain
// name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VelDictionary.h"
#include "VelMetaClass.h"

namespace {

// Checks the registrations from both sides. For each row of the table, one test looks the class up
// by name and compares its meta-class, its dictionary entry and its exported creation symbol with
// the row. A second test walks the whole dictionary and looks up each row of the framework in the
// table, so an extra or repeated registration fails as well. Classes absent from the build are
// passed over, which lets the same table serve partial builds. A last test covers the list of
// extended components, of which the table holds just one name.
struct Row {
  const char* className;
  // In the table, kind 1 goes with a null marker, in either spelling, while kinds 2 and 3 name a
  // component there.
  int kind;
  const char* baseMeta;
  // Compared character for character with ExtendedName(), so the spellings "Velnull" and "VelNull"
  // in the table are not interchangeable.
  const char* marker;
  const char* interfaceName;
  // Picks the prefix of the exported creation function: "CreateTIE" when true, "CreateBOA" when
  // false.
  bool tie;
};

// The 27 rows, in the order of registration.
const Row kRows[] = {
    {"VelMaintenanceVault", 1, "VVSDummyVSCpt", "Velnull", "VelIVVSSoftComponent", true},
    {"VelMaintenanceVault", 1, "VVSDummyVSCpt", "Velnull", "VelIVVSSoftComponentLifeCycle", true},
    {"VelMaintenanceVault", 1, "VVSDummyVSCpt", "Velnull", "VelIVVSVaultAccess", true},
    {"VelMaintenanceVault", 1, "VVSDummyVSCpt", "Velnull", "VelIVVSVaultQuery", true},
    {"VelMaintenanceVault", 1, "VVSDummyVSCpt", "Velnull", "VelIVVSVaultUrlLifeCycleManager", true},
    {"VelMaintenanceVaultCreateInstance", 3, "VelBaseUnknown", "VelMaintenanceVault", "VelICreateInstance", true},
    {"VelOmyDefaultOfflineDataAccess", 2, "VelIOmyOfflineDataAccess", "VelOmySessionDefaultManager", "VelIOmyOfflineDataAccess", false},
    {"VelOmyDefaultTubeFactory", 2, "VelIOmyTubeFactory", "VelOmySessionDefaultManager", "VelIOmyTubeFactory", false},
    {"VelOmyInputStreamBuffer", 1, "VelIComSidlInputStream", "Velnull", "VelIComSidlInputStream", false},
    {"VelOmyInputStreamEnveloppe", 1, "VelIComSidlInputStream", "Velnull", "VelIComSidlInputStream", false},
    {"VelOmyInputStreamFromEndianSafeStream", 1, "VelIComSidlInputStream", "Velnull", "VelIComSidlInputStream", false},
    {"VelOmyInputStreamFromFile", 1, "VelIComSidlInputStream", "Velnull", "VelIComSidlInputStream", false},
    {"VelOmyInputStreamWithOutputStreamTrace", 1, "VelIComSidlInputStream", "Velnull", "VelIComSidlInputStream", false},
    {"VelOmyOutputStreamEnveloppe", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
    {"VelOmyOutputStreamKeyAndVersionExtractor", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
    {"VelOmyOutputStreamReplay", 1, "VelIComSidlOutputStream", "VelNull", "VelIComSidlOutputStream", false},
    {"VelOmyOutputStreamTraceAsEndianSafeStream", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
    {"VelOmyOutputStreamTraceAsFile", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
    {"VelOmyOutputStreamNorvSessionQuarnExtractor", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
    {"VelOmyOutputStreamWithCrunch", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
    {"VelOmyOutputStreamWithOutputStreamTrace", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
    {"VelOmySessionDefaultManager", 1, "VelIOmySessionRecordManager", "Velnull", "VelIOmySessionRecordManager", false},
    {"VelOmySessionDefaultManagerCreateInstance", 3, "VelBaseUnknown", "VelOmySessionDefaultManager", "VelICreateInstance", true},
    {"VelOmyTubeEnveloppe", 1, "VelIComSidlStreamTube", "Velnull", "VelIComSidlStreamTube", false},
    {"VelOmyTubeFromStreams", 1, "VelIComSidlStreamTube", "VelNull", "VelIComSidlStreamTube", false},
    {"VelOmyTubeRecorder", 1, "VelIComSidlStreamTube", "VelNull", "VelIComSidlStreamTube", false},
    {"PLMMaintenanceQuarnFromOutputStream", 1, "VelIComSidlOutputStream", "Velnull", "VelIComSidlOutputStream", false},
};

}  // namespace

// An ASSERT that fails ends the whole test, so the rows after it go unchecked; a failed EXPECT
// lets the loop go on.
TEST(Registry, EveryPresentRowIsExact) {
  int present = 0;
  for (const Row& row : kRows) {
    // The class name alone does not tell which row failed: VelMaintenanceVault has five rows that
    // differ only in the interface.
    SCOPED_TRACE(std::string(row.className) + " / " + row.interfaceName);
    const VelMetaClass* meta = fct_FindMetaObject(row.className);
    if (!meta) continue;  // the class is not in this build
    ++present;
    EXPECT_STREQ(meta->ClassName(), row.className);
    EXPECT_EQ(int(meta->TypeOfClass()), row.kind);
    // Has to stop the test on null, because the next line reads the base's name through this
    // pointer.
    ASSERT_NE(meta->BaseMetaClass(), nullptr);
    EXPECT_STREQ(meta->BaseMetaClass()->ClassName(), row.baseMeta);
    EXPECT_STREQ(meta->ExtendedName(), row.marker);
    EXPECT_STREQ(meta->Framework(), "Tessaline");
    EXPECT_GT(meta->InstanceSize(), 0u);

    // The dictionary is searched by the interface's class id, so the interface's own meta-class
    // has to be found first.
    const VelMetaClass* interfaceMeta = fct_FindMetaObject(row.interfaceName);
    ASSERT_NE(interfaceMeta, nullptr);
    VelDictionaryRow entry;
    ASSERT_TRUE(VelFindDictionaryRow(meta, interfaceMeta->ClassId(), &entry));
    EXPECT_EQ(entry.interfaceMeta, interfaceMeta);
    EXPECT_EQ(entry.second, nullptr);

    // The creation function is exported under its plain name.
    std::string name = std::string(row.tie ? "CreateTIE" : "CreateBOA") + row.interfaceName +
                       row.className;
    // RTLD_DEFAULT searches the global symbols of the running process, so the function must be
    // visible there under its unmangled name. The first row of the table gives
    // "CreateTIEVelIVVSSoftComponentVelMaintenanceVault".
    void* symbol = dlsym(RTLD_DEFAULT, name.c_str());
    EXPECT_NE(symbol, nullptr) << name;
    // The dictionary must hold the very function that is exported, not another one that does the
    // same work.
    EXPECT_EQ(symbol, reinterpret_cast<void*>(entry.create)) << name;
  }
  // Skipped classes fail nothing, so this count is the one sign of how much of the table was
  // really checked.
  std::printf("registry rows present in this build: %d of 27\n", present);
}

// The platform registers classes of its own; every row of the framework's
// classes is one of the table's, once.
TEST(Registry, NothingElseIsRegistered) {
  // Keyed by class and interface together, since one class may have several rows.
  std::set<std::pair<std::string, std::string>> table;
  for (const Row& row : kRows) table.emplace(row.className, row.interfaceName);
  // Called with no buffer, just to learn the number of rows.
  const int count = VelListDictionaryRows(nullptr, nullptr, 0);
  // The spare element keeps the buffer non-empty when the count is 0 and leaves room for one row
  // more than the first call announced.
  std::vector<VelDictionaryRow> rows(size_t(count) + 1);
  ASSERT_EQ(VelListDictionaryRows(nullptr, rows.data(), int(rows.size())), count);
  // Drops the spare element, which no row filled, before the loop reads through classMeta.
  rows.resize(size_t(count));
  std::set<std::pair<std::string, std::string>> seen;
  int ours = 0;
  for (const VelDictionaryRow& row : rows) {
    if (std::string(row.classMeta->Framework()) != "Tessaline") continue;
    ++ours;
    std::pair<std::string, std::string> pair(row.classMeta->ClassName(), row.interfaceMeta->ClassName());
    EXPECT_EQ(table.count(pair), 1u) << "not in the table: " << pair.first << " / " << pair.second;
    // insert() gives false for a pair already seen, which is how a second registration of the same
    // pair shows.
    EXPECT_TRUE(seen.insert(pair).second) << "registered twice: " << pair.first << " / " << pair.second;
  }
  // An upper bound and not an equality, because a build may leave classes out.
  EXPECT_LE(ours, 27);
}

// Each half runs only when its class is in the build.
TEST(Registry, ExtensionsAnswerForTheirComponents) {
  // A data extension extends its component by name; the offline data access
  // also extends the abstract session record manager.
  if (const VelMetaClass* m = fct_FindMetaObject("VelOmyDefaultOfflineDataAccess")) {
    // The order counts: the first entry is the same component that the table gives as this class's
    // marker.
    const auto& extended = m->ExtendedComponents();
    ASSERT_EQ(extended.size(), 2u);
    EXPECT_EQ(extended[0], "VelOmySessionDefaultManager");
    EXPECT_EQ(extended[1], "VelOmySessionRecordManagerAdapter");
  }
  // The adapter has no row in the table, so its meta-class is checked here.
  if (const VelMetaClass* m = fct_FindMetaObject("VelOmySessionRecordManagerAdapter")) {
    EXPECT_EQ(int(m->TypeOfClass()), 1);
    EXPECT_STREQ(m->BaseMetaClass()->ClassName(), "VelIOmySessionRecordManager");
    EXPECT_STREQ(m->ExtendedName(), "Velnull");
  }
}
