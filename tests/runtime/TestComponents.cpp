/*
 * Registers the test components with the runtime: it gives the three interfaces distinct IIDs,
 * describes the classes by metaobjects and binds them to interfaces through BOA, extension and TIE
 * rows. It also defines the live-object counters and the factory method that makes a TestWidget.
 */
#include "TestComponents.h"

VelImplementInterface(TestIWidget, VelMakeIID(0x54657374, 1, 0, 1), VelBaseUnknown)
VelImplementInterface(TestICounter, VelMakeIID(0x54657374, 1, 0, 2), VelBaseUnknown)
VelImplementInterface(TestIGreeter, VelMakeIID(0x54657374, 1, 0, 3), VelBaseUnknown)

int TestWidget::alive = 0;
int TestCounterExtension::alive = 0;
int TestTied::alive = 0;

VelImplementClass(TestWidget, 1, TestIWidget::MetaObject(), "Velnull", "Tests", sizeof(TestWidget))
VelAddBOARow(TestIWidget, TestWidget);

VelImplementClass(TestCounterExtension, 2, TestICounter::MetaObject(), "TestWidget", "Tests",
                  sizeof(TestCounterExtension))
VelAddBOAExtensionRow(TestICounter, TestCounterExtension);

VelImplementClass(TestWidgetCreateInstance, 3, VelBaseUnknown::MetaObject(), "TestWidget", "Tests",
                  sizeof(TestWidgetCreateInstance))
VelAddTIERow(VelICreateInstance, TestWidgetCreateInstance);

HRESULT TestWidgetCreateInstance::CreateInstance(void** out) {
  // A null output is refused before anything is allocated, so no widget is left without an owner.
  if (!out) return E_FAIL;
  *out = static_cast<VelBaseUnknown*>(new TestWidget());
  return S_OK;
}

VelImplementClass(TestTied, 1, VelBaseUnknown::MetaObject(), "Velnull", "Tests", sizeof(TestTied))
VelAddTIERow(TestIGreeter, TestTied);
