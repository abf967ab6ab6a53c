// Each analyser is a registered component: its class name, marker and
// framework, and its output stream interface answered by the object itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PLMMaintenanceQuarnFromOutputStream.h"
#include "VelTestOutput.h"
#include "TessalineStreamFactory.h"
#include "VelOmyOutputStreamKeyAndVersionExtractor.h"
#include "VelOmyOutputStreamReplay.h"
#include "VelOmyOutputStreamWithCrunch.h"

namespace {

// One registered class and how to get a fresh stream of it. A size of 0 means that the instance
// size is not compared.
struct Row {
  const char* className;
  const char* marker;
  size_t size;
  std::function<VelIComSidlOutputStream_var()> make;
};

template <class T>
VelIComSidlOutputStream_var Make() {
  // The new object starts with a reference of its own and the result adds another. Releasing the
  // first leaves the result as sole owner, so the object goes when the caller lets go.
  T* object = new T();
  VelIComSidlOutputStream_var result(object);
  object->Release();
  return result;
}

// The extractor can only be had from the factory, which wants two outputs; one object serves as
// both. Dropping the test's reference leaves the target's life to the stream.
VelIComSidlOutputStream_var MakeExtractor() {
  VelTestOutput* target = new VelTestOutput();
  VelIComSidlOutputStream_var result =
      TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn(target, target);
  target->Release();
  return result;
}

// The markers are compared with case: the replay class has "VelNull" where the others have
// "Velnull".
const Row kRows[] = {
    {"VelOmyOutputStreamKeyAndVersionExtractor", "Velnull",
     sizeof(VelOmyOutputStreamKeyAndVersionExtractor),
     Make<VelOmyOutputStreamKeyAndVersionExtractor>},
    {"VelOmyOutputStreamReplay", "VelNull", sizeof(VelOmyOutputStreamReplay),
     Make<VelOmyOutputStreamReplay>},
    {"VelOmyOutputStreamNorvSessionQuarnExtractor", "Velnull", 0, MakeExtractor},
    {"VelOmyOutputStreamWithCrunch", "Velnull", sizeof(VelOmyOutputStreamWithCrunch),
     Make<VelOmyOutputStreamWithCrunch>},
    {"PLMMaintenanceQuarnFromOutputStream", "Velnull", sizeof(PLMMaintenanceQuarnFromOutputStream),
     Make<PLMMaintenanceQuarnFromOutputStream>},
};

TEST(AnalyserRegistration, EachClassIsAComponentOfTheFramework) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.className);
    VelIComSidlOutputStream_var stream = row.make();
    ASSERT_TRUE(stream);
    EXPECT_STREQ(stream->IsA(), row.className);
    EXPECT_TRUE(stream->IsAKindOf(row.className));
    const VelMetaClass* meta = stream->GetMetaObject();
    EXPECT_EQ(meta->TypeOfClass(), Implementation);
    EXPECT_STREQ(meta->ExtendedName(), row.marker);
    EXPECT_STREQ(meta->Framework(), "Tessaline");
    EXPECT_EQ(meta->BaseMetaClass(), VelIComSidlOutputStream::MetaObject());
    if (row.size) {  // the extractor's class is private to the library
      EXPECT_EQ(meta->InstanceSize(), row.size);
    }

    void* out = nullptr;
    ASSERT_EQ(stream->QueryInterface(VelIComSidlOutputStream::ClassId(), &out), S_OK);
    // The same address shows that the object answers for itself, without a helper object in
    // between.
    EXPECT_EQ(out, static_cast<void*>(stream.GetPointer()));
    // QueryInterface handed out a counted reference, which has to be given back or the object
    // would outlive its row.
    static_cast<VelBaseUnknown*>(out)->Release();
  }
  // The streams of all rows are gone here, so a target still alive would mean that the extractor
  // kept a reference.
  EXPECT_EQ(VelTestOutput::alive, 0);
}

}  // namespace
