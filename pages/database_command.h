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

    // "DID"'s general settings: "Name" (trimmed; kNameEmpty, kNameTaken in the folder it ends in,
    // itself not counted), "Memo", "MemoHtml" (through the rich-text filter: the viewers write it
    // unfiltered), "LockTime"; a "PID" naming another folder moves it there (root for 0;
    // kFolderMoveDenied when that folder's rights name nobody or deny the user). With a
    // logged-in user the managers are set from the form too (SetDatabaseManagers).
    const HValue& SetGeneralMethod(HArgs& args);
    // "DID"'s "MTime" to the request time.
    const HValue& UpdateTimeStampMethod(HArgs& args);
    // "DID"'s creation-time index emptied and rebuilt.
    const HValue& UpdateCreateTimeIndexMethod(HArgs& args);
    // Library s0: true when every field index and its creator copies are complete; with a
    // field s1 only that field's (kObjectMissing for a field the library lacks).
    const HValue& CheckIndexMethod(HArgs& args);
    // Library s0: every incomplete field index rebuilt, then the creator index when it is
    // inconsistent. Commits between batches of records.
    const HValue& RepairIndexMethod(HArgs& args);
    // Library s0: its creation-time index rebuilt when it has one.
    const HValue& RepairCreateTimeIndexMethod(HArgs& args);

    HDBSystem* m_system = nullptr;
    HAnswer m_answer;
};
