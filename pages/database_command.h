// "Database": the library administration page object. Only the checks that change nothing are
// built yet; every other name answers the empty value until the library model's creation,
// moving and default-display calls reach the pages. No method here checks the user's rights on
// the library: the pages' access gate does that.
#pragma once

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;

class HDBDatabaseCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The system object whose request the methods read; kNotWired when a method runs without.
    void Attach(HDBSystem* system) { m_system = system; }

private:
    HCGIArgs& Args();
    const HValue& NotBuiltMethod(HArgs&) { return HValue::Empty(); }
    // The new library's name must be free in folder "ID" (0: the root; kNameEmpty, kNameTaken,
    // kObjectMissing) and "Name1".."Name<Cols>" non-empty when trimmed and pairwise different,
    // case counted (kFieldNamesAlike). Changes nothing; answers empty.
    const HValue& CheckNamesMethod(HArgs& args);
    // Unless "All" grants: the settings being saved must keep the current user (by "User", his
    // number or a group's number) or, without a login, the guest a manager (kManagerLockout).
    const HValue& CheckManagerMethod(HArgs& args);

    // "DID"'s managers from the access form (SetDatabaseManagers' errors).
    const HValue& SetManagerMethod(HArgs& args);

    HDBSystem* m_system = nullptr;
};
