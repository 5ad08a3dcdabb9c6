// "Common": the system's own user directory as templates edit it: users and groups by hand and
// from uploaded CSV files, the library administrators' password, the settings of the common
// authentication cookie, and the option lists that pick users by a search text. It holds no
// data of its own; the users store and the settings are the system object's.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HCSVUploadReader;
class HDBSystem;
class HFileItem;

class HDBCommonCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states; nothing is committed after an error.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // The users store's lists; kObjectMissing when the store has none.
    HObject* UserList();
    HObject* GroupList();

    const HValue& PreUserAddMethod(HArgs&) { return HValue::Empty(); }
    // A new "User" filled from the form ("Name", "Account", "Mail", "Password", "Retype", group
    // arguments "%d"); answers its identifier.
    const HValue& UserAddMethod(HArgs& args);
    // The user "ID" (kObjectMissing) filled from the form; then the administrator check.
    const HValue& UserModifyMethod(HArgs& args);
    // The user "ID" removed (kInvalidArgument when the list does not hold it); its personal store
    // queued for deletion at commit.
    const HValue& UserDeleteMethod(HArgs& args);
    const HValue& UserDeleteAllMethod(HArgs& args);
    const HValue& AddGroupToUserMethod(HArgs& args);
    const HValue& RemoveGroupFromUserMethod(HArgs& args);
    // The uploads "Group" then "User" (CSV; kUploadNotCsv for another file name).
    const HValue& ImportMethod(HArgs& args);
    const HValue& GroupAddMethod(HArgs& args);
    const HValue& GroupModifyMethod(HArgs& args);
    const HValue& GroupDeleteMethod(HArgs& args);
    const HValue& GroupDeleteAllMethod(HArgs& args);
    const HValue& AdminPasswordMethod(HArgs& args);
    const HValue& IsUserIDMethod(HArgs& args);
    const HValue& GetUserMethod(HArgs& args);
    const HValue& SetCommonAuthMethod(HArgs& args);
    const HValue& GetCommonAuthCookieNameMethod(HArgs& args);
    const HValue& GetCommonAuthDomainMethod(HArgs& args);
    const HValue& IsCommonAuthVersionUpMethod(HArgs& args);
    const HValue& NoAccountUserExistsMethod(HArgs& args);
    const HValue& SearchOptionTagMethod(HArgs& args);
    const HValue& SearchOptionMailTagMethod(HArgs& args);

    // The user form: "Name" trimmed (kNameEmpty when blank), "Account", "Mail"; "Password" and
    // "Retype" must be texts (kInputInvalid) that pass the password rule (kPasswordInvalid) and
    // are stored without the reuse check. On a change (change true) two empty boxes keep the
    // stored password.
    void FillUserFromForm(HObject* user, bool change);
    // Links the user to every group whose argument "%d" is not empty and unlinks it from the
    // others (kInvalidArgument when a link fails).
    void SetUserGroupsFromForm(HObject* user);
    // kAccountTaken (and the template variable "SameAccount") when another user of the list has
    // the user's non-empty "Account".
    void CheckUniqueAccount(HObject* user);
    // kGroupKeyTaken (and the template variable "ForeignKey") when another group has the group's
    // non-empty "GGFK".
    void CheckUniqueGroupKey(HObject* group);
    // A new "Group" in the group list with its relation "Users".
    HObject* NewGroup();
    HObject* NewUser();
    // The CSV imports; the number of rows that created or changed an object.
    int32_t ImportGroups(HCSVUploadReader& reader);
    int32_t ImportUsers(HCSVUploadReader& reader);
    // The object a row names: by an identifier cell (a new one when none has it), or a new one;
    // null for a row to skip. name is the row's name, next the index of the cell after it.
    // kTextNotWholeCharacters for a name CheckWholeText refuses: the import stops there.
    HObject* RowObject(const std::vector<std::string>& cells, HObject* list, bool user, std::string& name,
                       size_t& next);
    // Writes the option lines of "SearchOptionTag" and "SearchOptionMailTag".
    void WriteUserOptions(const char* text, int32_t selected, int32_t mode, HObject* exclude);
};
