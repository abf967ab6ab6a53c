// Small components of the tests' own that exercise the runtime: a BOA
// component with a data extension and a creation factory, and a TIE
// component.
#ifndef TestComponents_h
#define TestComponents_h

#include "VelComponent.h"
#include "VelICreateInstance.h"
#include "VelVar.h"

class TestIWidget : public VelBaseUnknown {
  VelDeclareInterface;
  virtual int Value() = 0;
};
typedef VelVar<TestIWidget> TestIWidget_var;

class TestICounter : public VelBaseUnknown {
  VelDeclareInterface;
  virtual int Next() = 0;
};
typedef VelVar<TestICounter> TestICounter_var;

class TestIGreeter : public VelBaseUnknown {
  VelDeclareInterface;
  virtual int Greet(int times) = 0;
};
typedef VelVar<TestIGreeter> TestIGreeter_var;

template <class T>
class TIETestIGreeter : public TestIGreeter {
  VelTieBody(TestIGreeter)
  int Greet(int times) override { return VelTieForward(Greet(times)); }
};

// A component: the object is its interface.
class TestWidget : public TestIWidget {
  VelDeclareClass;

 public:
  explicit TestWidget(int value = 42) : _value(value) { ++alive; }
  ~TestWidget() override { --alive; }
  int Value() override { return _value; }
  static int alive;

 private:
  int _value;
};

// A data extension of TestWidget that keeps a counter.
class TestCounterExtension : public TestICounter {
  VelDeclareClass;

 public:
  TestCounterExtension() { ++alive; }
  ~TestCounterExtension() override { --alive; }
  int Next() override { return ++_count; }
  static int alive;

 private:
  int _count = 0;
};

// The creation factory of TestWidget.
class TestWidgetCreateInstance : public VelBaseUnknown {
  VelDeclareClass;

 public:
  HRESULT CreateInstance(void** out);
};

// A component that offers its interface through a TIE adapter.
class TestTied : public VelBaseUnknown {
  VelDeclareClass;

 public:
  TestTied() { ++alive; }
  ~TestTied() override { --alive; }
  int Greet(int times) { return times * 2; }
  static int alive;
};

#endif
