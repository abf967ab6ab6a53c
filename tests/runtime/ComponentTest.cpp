// The component model: reference counts, queries through the dictionary,
// extensions, TIE adapters, creation by name and meta-classes.
#include <gtest/gtest.h>

#include "TestComponents.h"
#include "VelReportCapture.h"

TEST(Component, LastReleaseDestroys) {
  TestWidget* w = new TestWidget();
  EXPECT_EQ(TestWidget::alive, 1);
  // A new object starts with one reference, so the first AddRef returns 2. AddRef and Release both
  // return the count after the change.
  EXPECT_EQ(w->AddRef(), 2u);
  EXPECT_EQ(w->Release(), 1u);
  EXPECT_EQ(TestWidget::alive, 1);
  EXPECT_EQ(w->Release(), 0u);
  EXPECT_EQ(TestWidget::alive, 0);
}

TEST(Component, QueryAnswersTheComponentAndItsExtension) {
  TestWidget* w = new TestWidget(7);
  {
    TestICounter_var counter(w);  // __CastTo: a query for the extension's interface
    ASSERT_TRUE(counter);
    // The extension is a separate object with its own address, not a base of the widget.
    EXPECT_NE(static_cast<void*>(counter.GetPointer()), static_cast<void*>(w));
    EXPECT_EQ(counter->Next(), 1);

    // The extension answers for its component, and keeps its state.
    TestIWidget_var back(counter.GetPointer());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.GetPointer(), static_cast<TestIWidget*>(w));
    TestICounter_var again(back.GetPointer());
    // The second query must find the existing extension. A fresh one would start its count again,
    // and Next() would return 1 instead of 2.
    EXPECT_EQ(again.GetPointer(), counter.GetPointer());
    EXPECT_EQ(again->Next(), 2);

    // VelBaseUnknown through any interface gives the same identity.
    VelBaseUnknown_var u1(static_cast<VelBaseUnknown*>(counter.GetPointer()));
    void* viaQuery = nullptr;
    ASSERT_EQ(counter->QueryInterface(VelBaseUnknown::ClassId(), &viaQuery), S_OK);
    // The cast to VelBaseUnknown* comes before the one to void*, because comparing raw addresses
    // is only meaningful when both point to the same base subobject.
    EXPECT_EQ(viaQuery, static_cast<void*>(static_cast<VelBaseUnknown*>(w)));
    // A successful QueryInterface hands over a reference. Without this Release the widget would
    // outlive the test and the alive checks below would fail.
    static_cast<VelBaseUnknown*>(viaQuery)->Release();
  }
  EXPECT_EQ(TestCounterExtension::alive, 1);  // kept for the component's life
  w->Release();
  EXPECT_EQ(TestWidget::alive, 0);
  EXPECT_EQ(TestCounterExtension::alive, 0);
}

TEST(Component, ExtensionKeepsItsComponentAlive) {
  TestWidget* w = new TestWidget();
  TestICounter_var counter(w);
  w->Release();  // only the extension's reference is left
  EXPECT_EQ(TestWidget::alive, 1);
  EXPECT_EQ(counter->Next(), 1);
  // Dropping the last reference to the extension must also destroy the component, although the
  // widget's own reference was given up earlier.
  counter = nullptr;
  EXPECT_EQ(TestWidget::alive, 0);
}

TEST(Component, UnknownInterfaceFailsCleanly) {
  TestWidget* w = new TestWidget();
  // The non-null start value proves that a failed query writes null to the output rather than
  // leaving it untouched.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(w->QueryInterface(TestIGreeter::ClassId(), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Building a _var from an object that lacks the interface gives an empty one that tests false;
  // it raises no error by itself.
  TestIGreeter_var none(w);
  EXPECT_FALSE(none);
  w->Release();
}

TEST(Component, TieForwardsAndHoldsItsImplementation) {
  TestTied* t = new TestTied();
  TestIGreeter_var greeter(t);
  ASSERT_TRUE(greeter);
  EXPECT_NE(static_cast<void*>(greeter.GetPointer()), static_cast<void*>(t));
  EXPECT_EQ(greeter->Greet(21), 42);
  // The adapter has two faces: IsA() answers with the implementation's name, while its meta-object
  // is of the TIE kind and carries the interface's name.
  EXPECT_STREQ(greeter->IsA(), "TestTied");
  EXPECT_EQ(greeter->GetMetaObject()->TypeOfClass(), TypeOfClassTIE);
  EXPECT_STREQ(greeter->GetMetaObject()->ClassName(), "TestIGreeter");
  t->Release();
  EXPECT_EQ(TestTied::alive, 1);  // the adapter's reference
  // The adapter answers for its implementation.
  void* back = nullptr;
  ASSERT_EQ(greeter->QueryInterface(VelBaseUnknown::ClassId(), &back), S_OK);
  EXPECT_EQ(back, static_cast<void*>(static_cast<VelBaseUnknown*>(t)));
  // The query added a reference to the implementation. It has to go first, or clearing greeter
  // would leave TestTied alive.
  static_cast<VelBaseUnknown*>(back)->Release();
  greeter = nullptr;
  EXPECT_EQ(TestTied::alive, 0);
}

TEST(Component, TieMetaClassIsBuiltOncePerPair) {
  TestTied* t = new TestTied();
  TestIGreeter_var a(t), b(t);
  // The meta-object belongs to the pair of interface and implementation, so both variables must
  // give the same pointer.
  EXPECT_EQ(a->GetMetaObject(), b->GetMetaObject());
  EXPECT_EQ(a->GetMetaObject()->ImplementationMetaClass(), TestTied::MetaObject());
  t->Release();
}

TEST(Component, CreationByName) {
  void* out = nullptr;
  ASSERT_EQ(VelInstantiateComponent("TestWidget", TestIWidget::ClassId(), &out), S_OK);
  // The void pointer is read as VelBaseUnknown* first and then cast down, so that the compiler can
  // adjust the address to the derived interface.
  TestIWidget* w = static_cast<TestIWidget*>(static_cast<VelBaseUnknown*>(out));
  EXPECT_EQ(w->Value(), 42);
  EXPECT_EQ(TestWidget::alive, 1);
  void* other = nullptr;
  // The interface asked for here belongs to the extension, yet a whole new widget is made under
  // it. Releasing that one reference later destroys this second widget, and alive goes from 2 to
  // 1.
  ASSERT_EQ(VelInstantiateComponent("TestWidget", TestICounter::ClassId(), &other), S_OK);
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(TestWidget::alive, 2);  // a new, distinct object each time
  static_cast<VelBaseUnknown*>(other)->Release();
  w->Release();
  EXPECT_EQ(TestWidget::alive, 0);
}

TEST(Component, CreationByNameFailsCleanly) {
  struct Case {
    const char* name;
    VelIID iid;
  } cases[] = {
      {"NoSuchClass", TestIWidget::ClassId()},       // unknown class
      {"TestWidget", TestIGreeter::ClassId()},       // an interface it lacks
      {"TestTied", TestIGreeter::ClassId()},         // no creation factory
      {nullptr, TestIWidget::ClassId()},
  };
  for (const Case& c : cases) {
    // Each case starts with a non-null pointer, so the check for null shows that every way of
    // failing resets the output.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_TRUE(FAILED(VelInstantiateComponent(c.name, c.iid, &out))) << (c.name ? c.name : "null");
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(TestWidget::alive, 0);  // the object made for a missing interface is gone
}

TEST(Component, CreationFactoryRefusesNullOut) {
  void* out = nullptr;
  VelDictionaryRow row;
  // The dictionary row for this class and interface holds the function that makes the factory
  // object. Calling it directly lets the test pass a null output to CreateInstance itself.
  ASSERT_TRUE(VelFindDictionaryRow(TestWidgetCreateInstance::MetaObject(),
                                   VelICreateInstance::ClassId(), &row));
  VelBaseUnknown* factory = row.create(nullptr, nullptr);
  ASSERT_NE(factory, nullptr);
  auto* create = static_cast<VelICreateInstance*>(factory);
  EXPECT_EQ(create->CreateInstance(nullptr), E_FAIL);
  // The refused call must leave no widget behind; the next call shows that the same factory still
  // works after it.
  EXPECT_EQ(TestWidget::alive, 0);
  EXPECT_EQ(create->CreateInstance(&out), S_OK);
  static_cast<VelBaseUnknown*>(out)->Release();
  factory->Release();
}

TEST(MetaClass, MembersAndKinds) {
  TestWidget* w = new TestWidget();
  EXPECT_STREQ(w->IsA(), "TestWidget");
  EXPECT_TRUE(w->IsAKindOf("TestWidget"));
  EXPECT_TRUE(w->IsAKindOf("TestIWidget"));  // along the base chain
  EXPECT_TRUE(w->IsAKindOf("VelBaseUnknown"));
  EXPECT_FALSE(w->IsAKindOf("TestICounter"));
  EXPECT_FALSE(w->IsAKindOf(nullptr));
  EXPECT_EQ(TestWidget::CreateItself(), nullptr);
  EXPECT_EQ(w->GetMetaObject(), TestWidget::MetaObject());
  // The addresses are compared, not the values: ClassId() must refer to the very identifier held
  // in the meta-class.
  EXPECT_EQ(&TestWidget::ClassId(), &TestWidget::MetaObject()->ClassId());
  w->Release();

  const VelMetaClass* m = TestCounterExtension::MetaObject();
  EXPECT_EQ(m->TypeOfClass(), DataExtension);
  EXPECT_STREQ(m->ExtendedName(), "TestWidget");
  EXPECT_STREQ(m->Framework(), "Tests");
  EXPECT_EQ(m->InstanceSize(), sizeof(TestCounterExtension));
  EXPECT_EQ(fct_FindMetaObject("TestCounterExtension"), m);
  EXPECT_EQ(fct_FindMetaObject("Nothing"), nullptr);
  // Same name, same meta-class, whatever the other values.
  EXPECT_EQ(fct_RetrieveMetaObject("TestWidget", CodeExtension, nullptr, "x", "y", 1),
            TestWidget::MetaObject());
}

TEST(MetaClass, SetExtensionOfAddsAComponent) {
  // Meta-classes are found again by name and are shared, so the added component stays known after
  // this test. Running it again still gives two entries, since a repeated addition is ignored.
  VelMetaClass* extra = fct_RetrieveMetaObject("TestOtherHost", Implementation,
                                               VelBaseUnknown::MetaObject(), "Velnull", "Tests", 8);
  TestCounterExtension::MetaObject()->SetExtensionOf(extra);
  TestCounterExtension::MetaObject()->SetExtensionOf(extra);  // once only
  const auto& extended = TestCounterExtension::MetaObject()->ExtendedComponents();
  ASSERT_EQ(extended.size(), 2u);
  EXPECT_EQ(extended[0], "TestWidget");
  EXPECT_EQ(extended[1], "TestOtherHost");
}

TEST(Var, NullUseIsTheNullPointerError) {
  VelReportCapture capture;
  TestIWidget_var none;
  // One use of an empty _var gives both the exception and exactly one captured fatal report.
  EXPECT_THROW(none->Value(), VelFatalReport);
  EXPECT_EQ(capture.fatals.size(), 1u);
}

TEST(Var, AdoptTakesTheOneReferenceOfANewObject) {
  {
    // Adopt takes over the creation reference, whereas the constructor used in
    // CopyAssignAndRelease adds its own and needs a separate Release. With the constructor here,
    // the AddRef below would return 3.
    auto w = TestIWidget_var::Adopt(new TestWidget());
    EXPECT_EQ(TestWidget::alive, 1);
    EXPECT_EQ(w->AddRef(), 2u);  // the new object's one reference, and this one
    w->Release();
    TestIWidget_var copy = w;
    w = nullptr;
    EXPECT_EQ(TestWidget::alive, 1);
  }
  EXPECT_EQ(TestWidget::alive, 0);  // nothing left to release by hand
}

TEST(Var, CopyAssignAndRelease) {
  TestWidget* w = new TestWidget();
  {
    TestIWidget_var a(w);
    w->Release();
    TestIWidget_var b = a;
    TestIWidget_var c;
    c = b;
    // The creation reference is already gone, so the 4 is made of a, b, c and this AddRef.
    EXPECT_EQ(w->AddRef(), 4u);
    w->Release();
    a = nullptr;
    // Clearing a left two references. The move releases the one b held and passes c's to b without
    // adding any, so one remains and the widget lives until the block ends.
    b = std::move(c);
    EXPECT_FALSE(c);
    EXPECT_EQ(TestWidget::alive, 1);
  }
  EXPECT_EQ(TestWidget::alive, 0);
}
