// "Field": the field definition pages' object. It keeps the settings of a field being defined in
// the request's draft between submissions, adds, changes, copies and deletes field definitions,
// writes the input widget of a field and the relation lookup buttons and links on the record
// forms, and answers the pages' questions about numbers, time calculations and menus. It holds
// no state of its own: the library is the request's "DID".
#pragma once

#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;
class HObject;

class HDBFieldCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (ASCII case ignored); another name answers empty. Each raises
    // as stated below; nothing it changed is committed after a raise.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Library();

    // The draft keeps what the field form sent, by the type of "Type" or of the field "FID";
    // without either nothing changes. 501 without a request draft ("SSID").
    const HValue& UpdateDraftMethod(HArgs& args);
    // A field of "Type" from the form's settings; answers its id. The model's errors pass
    // through (13702 unknown type, 10204 empty name, 13717 name taken, the settings' checks).
    const HValue& AddMethod(HArgs& args);
    // The field "FID" from the form's settings (501 for no such field); answers empty.
    const HValue& ModifyMethod(HArgs& args);
    // The field "FID" removed with what refers to it (501 for no such field); answers empty.
    const HValue& DeleteMethod(HArgs& args);
    // A Relation field takes only "Name" and "Comment"; every other type goes as "Add" does.
    const HValue& AddFromRelationWizardMethod(HArgs& args);
    // s0 with s1 decimals, "," every three digits when s2 is set, a minus sign in the style s3;
    // empty for more than four arguments.
    const HValue& ViewNumberMethod(HArgs& args);
    // How many stored values of field s0 (of "DID") a change to the type named s1 would empty or
    // alter (0 for an unknown type name or a change that rewrites nothing); with s2 set, the
    // first five are written as table rows (record number, value). Changes nothing.
    const HValue& TypeChangeLossesMethod(HArgs& args);
    const HValue& ViewInputFieldMethod(HArgs& args);
    const HValue& ViewLookupButtonMethod(HArgs& args);
    const HValue& ViewLookupLinkMethod(HArgs& args);
    // The field's rights (did s0, field s1, key s2); 501 for a field the library lacks.
    const HValue& SetAccessMethod(HArgs& args);
    const HValue& AddAccessMethod(HArgs& args);
    const HValue& DeleteAccessMethod(HArgs& args);
    // The fields of all ("All") or of form view s0 (0: the default), unreadable ones with s1.
    const HValue& ViewFieldIteratorMethod(HArgs& args);
    const HValue& EnableTimeCalcOperationMethod(HArgs& args);
    const HValue& TimeCalcResultTypeMethod(HArgs& args);
    const HValue& ContainsMenuMethod(HArgs& args);
    const HValue& ContainsUserMenuMethod(HArgs& args);
    // A copy of the field s0 beside it, values included (the field duplication of the records).
    const HValue& CopyMethod(HArgs& args);
    const HValue& GetDateSpanYearMethod(HArgs& args) { return DateSpanPart(args, 0); }
    const HValue& GetDateSpanMonthMethod(HArgs& args) { return DateSpanPart(args, 1); }
    const HValue& GetDateSpanDayMethod(HArgs& args) { return DateSpanPart(args, 2); }
    const HValue& DateSpanPart(HArgs& args, int32_t part);
    const HValue& IsUserValidMethod(HArgs& args);
};

// The draft settings of a field form (the names of the field's own settings) copied from the
// request into draft, for a field of type position type (-1 and unknown positions: only "Name"
// and "Comment"). A setting not sent is cleared. Raises what the draft's store raises.
void UpdateFieldDraft(HObject* draft, int32_t type, HCGIArgs& args);
