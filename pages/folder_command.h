// "Folder", "MyLink" and "Personal": the page objects of the library list and of the user's own
// pages. They read the request's arguments and call the folder, link and profile model; rights
// are checked by the pages' access gate.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;

class HDBFolderCommand : public HDBBaseCommand {
public:
    // "Add", "Modify", "Delete", "Open", "SetAccess" (compared without case); another name
    // answers empty. Model errors pass through (501, 10103, 10204, 13701, 13791, 101).
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // A folder under "ID" (0: the root) from "Name", "Memo" and the filtered "MemoHtml"; empty.
    const HValue& AddMethod(HArgs& args);
    // Folder "ID" renamed and moved under "PID", its memo texts replaced; empty.
    const HValue& ModifyMethod(HArgs& args);
    const HValue& DeleteMethod(HArgs& args);
    // The open-folder set changed by the tree's buttons (a whole "Plus" opens all, else a whole
    // "Minus" closes all, else the first "Plus<n>", "Minus<n>" or "Open<n>" acts); the folder to
    // show next. 501 before anything changes for a button naming no folder, or for "Open<n>"
    // from a shown folder that does not exist. A guest's changed set goes back to his cookie.
    const HValue& OpenMethod(HArgs& args);
    const HValue& SetAccessMethod(HArgs& args);
};

class HDBMyLinkCommand : public HDBBaseCommand {
public:
    // "AddDatabase", "AddURL", "Remove", "IsContainedDatabase"; another name answers empty.
    // Argument 1 names the list: 0 or empty the user's own (10102 for a guest, except that
    // "IsContainedDatabase" then answers empty), else a library's. Model errors pass through
    // (501, 10204, 14005).
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    const HValue& AddDatabaseMethod(HArgs& args);
    const HValue& AddURLMethod(HArgs& args);
    const HValue& RemoveMethod(HArgs& args);
    const HValue& IsContainedDatabaseMethod(HArgs& args);
};

class HDBPersonalCommand : public HDBBaseCommand {
public:
    // "SetMemoVisible", "IsMemoVisible"; another name answers empty. Their settings live in the
    // logged-in user's "Profile", else in the root of the guest's session: 501 without either.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // The logged-in user's "Profile", else the guest session's root; 501 without either.
    HObject* Settings();
    // The entry of the library in the settings' "Databases", both made when missing.
    HObject* LibraryEntry(int32_t library);
    const HValue& SetMemoVisibleMethod(HArgs& args);
    const HValue& IsMemoVisibleMethod(HArgs& args);
};

// The folder named by the rest of a tree button's name after its word ("Plus", "Minus" or
// "Open"): the digits up to the first other byte, so that the ".x" and ".y" that browsers add to
// image buttons are ignored. 0 when no digit comes first or the number does not fit.
int32_t TreeButtonFolder(const char* rest);
