// "FieldFormat": turns a list view into a new form view ("RtoF") and a form view into a new list
// view ("FtoR"), carrying the shown fields in their order, the shown record-info columns, every
// display format with its condition formats, and the rights. Rights on the library are checked
// by the pages' access gate, not here.
#pragma once

#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;

class HDBFieldFormatCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // A new form view "Name" of library "DID" from view "VID" (0: the default view); its number.
    // 10204, 13850; 501 for a missing view.
    const HValue& RtoFMethod(HArgs& args);
    // A new view "Name" of library "DID" from form view "FVID"; its number. 10204, 13750; 501
    // for a missing form view.
    const HValue& FtoRMethod(HArgs& args);
};
