// The bases of the page objects that "Command" hands out. A page object answers by name through
// the dispatch tables of objstore/dispatch.h; HDBBaseCommand gives each one the system object
// whose request it reads and the answer its methods return.
#pragma once

#include "objstore/dispatch.h"
#include "objstore/object.h"

class HCGIArgs;
class HDBSystem;
class HRequest;

class HCommand : public HObject {};

class HDBBaseCommand : public HCommand {
public:
    // The system object whose request the methods read; the process wiring attaches it. A method
    // that needs it raises kNotWired without.
    void Attach(HDBSystem* system) { m_system = system; }

protected:
    // The attached system object, its request and the request's arguments; each raises kNotWired
    // while nothing is attached.
    HDBSystem& System();
    HRequest& Request();
    HCGIArgs& Args();

    HDBSystem* m_system = nullptr;
    // The value a method answers, kept until the next call.
    HAnswer m_answer;
};
