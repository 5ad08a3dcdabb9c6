// "AppLink" (the links of the top page) and the walk over every value of one repeated request
// argument that page objects hand to templates.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "pages/command_base.h"
#include "tktools/collection.h"

class HCGIArgs;
class HDBSystem;
class HRequest;

class HDBAppLinkCommand : public HDBBaseCommand {
public:
    // Methods "Add", "Modify", "Delete", "SetDisplay"; any other name gives the empty value.
    // "Add" answers the new link's id (0: no name or address, nothing made); 14005 for an
    // address scheme that is not allowed; "Modify" and "Delete" 501 for an unknown id.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    const HValue& AddMethod(HArgs& args);
    const HValue& ModifyMethod(HArgs& args);
    const HValue& DeleteMethod(HArgs& args);
    const HValue& SetDisplayMethod(HArgs& args);
};

// Every value of one argument name, in the order the request carried them. The name filter
// belongs to the argument store: a second walk by name redirects this one.
class HDBCGIArgsIterator : public HObject, public HVector, public HVectorIterator {
public:
    explicit HDBCGIArgsIterator(HCGIArgs& args) : m_args(args) {}
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    HVectorIterator* GetIterator() override { return this; }
    bool HasMore() override;
    const HValue& Next() override;

private:
    HCGIArgs& m_args;
};

// A walk over the request's arguments of the name, owned by the request's created objects.
HDBCGIArgsIterator* CreateArgsIterator(HRequest& request, const char* name);
