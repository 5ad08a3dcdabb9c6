// The process-wide registry that turns a class tag into a new stored object of that class.
// Each stored class has one registrar; a registrar registers itself when constructed, and the
// classes of every subsystem register into this one table (see the tag lists below).
#pragma once

#include <cstdint>

class HDatabase;
class HPersist;

class HObjectRegisterBase {
public:
    HObjectRegisterBase() = default;
    HObjectRegisterBase(const HObjectRegisterBase&) = delete;
    HObjectRegisterBase& operator=(const HObjectRegisterBase&) = delete;
    virtual ~HObjectRegisterBase() = default;

    virtual HPersist* Create(HDatabase* store) = 0;
    virtual const char* GetClassTag() = 0;

    // A new object of the class registered under tag (compared byte for byte), or null.
    static HPersist* CreateObject(HDatabase* store, const char* tag);

protected:
    // Called by the constructors of derived registrars, once their tag is known. A later
    // registrar under the same tag replaces the earlier one.
    void Register();
};

// The registrar of a stored class T, constructed with its store; T::kClassTag is its tag.
template <class T>
class HObjectRegister : public HObjectRegisterBase {
public:
    HObjectRegister() { Register(); }
    HPersist* Create(HDatabase* store) override { return new T(store); }
    const char* GetClassTag() override { return T::kClassTag; }
};

// Whether any registrar has the tag (for tests of the start-up registrations).
bool IsClassTagRegistered(const char* tag);

// The tags that the application's classes register, in the order of their start-up holder,
// then the one registered after it. Their registrars are held by the process wiring (app/),
// added there as each subsystem builds its classes. A stored record whose tag has no class
// reads as a missing object; a live path that must create one raises kClassNotRegistered
// (CreateApplicationObject of the library model) instead of meeting a null.
extern const char* const kApplicationClassTags[];
extern const int32_t kApplicationClassTagCount;
// The tags of the object store's own classes and of the user and group classes, registered
// during static initialisation.
extern const char* const kStaticClassTags[];
extern const int32_t kStaticClassTagCount;
