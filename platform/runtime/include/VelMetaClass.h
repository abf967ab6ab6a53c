// Meta-classes: the runtime's description of a class or an interface (name,
// kind, base, what it extends, framework, instance size), kept for the life
// of the process and found again by name.
#ifndef VelMetaClass_h
#define VelMetaClass_h

#include <cstddef>
#include <string>
#include <vector>

#include "VelExport.h"
#include "VelIID.h"

class VelBaseUnknown;

// The kinds of class the runtime knows.
enum ENUMTypeOfClass {
  Implementation = 1,  // a component implementation
  DataExtension = 2,   // an extension with state, kept per component object
  CodeExtension = 3,   // a creation-factory extension without state
  Interface = 4,       // an interface
  TypeOfClassTIE = 6   // a TIE adapter of one interface and one implementation
};

class VEL_RUNTIME_API VelMetaClass {
 public:
  // A class or interface meta-class.
  VelMetaClass(const char* name, ENUMTypeOfClass kind, const VelMetaClass* base,
               const char* extends, const char* framework, size_t instanceSize,
               const VelIID& id);
  // The meta-class of a TIE adapter of interface `iid` on `implementation`.
  VelMetaClass(const VelIID* iid, const char* interfaceName, const VelMetaClass* interfaceMeta,
               const VelMetaClass* implementationMeta, ENUMTypeOfClass kind);

  VelMetaClass(const VelMetaClass&) = delete;
  VelMetaClass& operator=(const VelMetaClass&) = delete;

  // The class or interface name.
  const char* ClassName() const { return _name.c_str(); }
  // The class or interface identifier.
  const VelIID& ClassId() const { return _id; }
  // Component, data extension, code extension or interface.
  ENUMTypeOfClass TypeOfClass() const { return _kind; }
  // The meta-class of the base class, or null at the root.
  const VelMetaClass* BaseMetaClass() const { return _base; }
  // "Velnull"/"VelNull" for a component, the extended component's name for an extension.
  const char* ExtendedName() const { return _extends.c_str(); }
  // The framework that the class belongs to ("Tessaline", ...).
  const char* Framework() const { return _framework.c_str(); }
  // The size of one instance in bytes.
  size_t InstanceSize() const { return _size; }
  // For a TIE meta-class: the implementation it adapts.
  const VelMetaClass* ImplementationMetaClass() const { return _implementation; }

  // True when `name` is this class or a class along its base chain.
  bool IsAKindOf(const char* name) const;

  // Declares this extension an extension of one more component.
  void SetExtensionOf(const VelMetaClass* component);
  // The names of the components this extension extends.
  const std::vector<std::string>& ExtendedComponents() const { return _extended; }

 private:
  friend VelMetaClass* fct_RetrieveMetaObject(const char*, ENUMTypeOfClass, const VelMetaClass*,
                                              const char*, const char*, size_t);
  std::string _name;
  ENUMTypeOfClass _kind;
  const VelMetaClass* _base;
  std::string _extends;
  std::string _framework;
  size_t _size;
  VelIID _id;
  const VelMetaClass* _implementation = nullptr;
  std::vector<std::string> _extended;
};

// The meta-class of the class `name`, made on the first call; later calls
// with the same name answer the same meta-class.
VEL_RUNTIME_API VelMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind,
                                                     const VelMetaClass* base, const char* extends,
                                                     const char* framework, size_t instanceSize);
// The meta-class of an interface, with its identifier.
VEL_RUNTIME_API VelMetaClass* fct_RetrieveInterfaceMetaObject(const char* name, const VelIID& iid,
                                                              const VelMetaClass* base);
// The meta-class already retrieved under `name`, or null.
VEL_RUNTIME_API VelMetaClass* fct_FindMetaObject(const char* name);

#endif
