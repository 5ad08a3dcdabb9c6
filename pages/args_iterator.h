// The walk over every value of one repeated request argument that page objects hand to
// templates.
#pragma once

#include <cstdint>

#include "objstore/object.h"
#include "tktools/collection.h"

class HCGIArgs;
class HRequest;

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
