// "AppLink": the links of the top page.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "pages/command_base.h"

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
