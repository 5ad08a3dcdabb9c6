// A library's portlets for the groupware: small displays of one view or one totaling that the
// groupware embeds in its own pages, each reached without a login by the unguessable key in its
// address; the stored classes, their validity, the request arguments a key turns into, and the
// page object "PlmPortlet" through which the pages keep them. No method checks rights (the
// pages' gate does; the portlet pages weigh the portlet's own rights themselves).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;
class HDBPlmPortlets;

inline constexpr int32_t kPortletKeyLength = 33;
inline constexpr int32_t kPortletMinRows = 5;
inline constexpr int32_t kPortletMaxRows = 100;

// One portlet. Stored: "Name", "Type" ("view" or "totaling", without case), "VID", "TID",
// "QID", "SID", "Order", "Rows" (5 to 100), "Add", "RHost", "RPath", "Key" and the rights
// "Access".
class HDBPlmPortlet : public HTarget {
public:
    static constexpr const char* kClassTag = "DBPortlet";
    explicit HDBPlmPortlet(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // Gives the portlet its key unless it has one: 33 digits and lower-case letters drawn from
    // the operating system's random source.
    void MakeKey();
    // The text trimmed (kNameEmpty when nothing is left) becomes "Name"; kPortletNameTaken when
    // another member of list has exactly that name (this one's own name is no clash).
    void SetName(HDBPlmPortlets& list, const char* text);
    // "Rows" = n held within 5 to 100.
    void SetRows(int32_t n);
    // 1 when the portlet has rights that deny the request's user any of the full rights; 0
    // without rights.
    int32_t IsDenied();
    // 1 when the "Type" is "view" (0 "totaling"); kInvalidArgument for any other type.
    int32_t IsViewType();
    // Target gets this one's settings and rights, and as name this one's made unique in list;
    // its key stays its own.
    void CopyTo(HDBPlmPortlets& list, HDBPlmPortlet& target);

protected:
    ~HDBPlmPortlet() override = default;
};

// The library's portlets: the child "Portlets" of its content root. Removing a member deletes it.
class HDBPlmPortlets : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBPlmPortlets";
    explicit HDBPlmPortlets(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The member of that id when it is a portlet; else null.
    HDBPlmPortlet* GetPortlet(int32_t id);
    // A new portlet appended to the list, with its key. kObjectNotCreated when it cannot be made.
    HDBPlmPortlet* NewPortlet();
    // The first member in list order whose key equals key without regard to case (compared in
    // constant time); null for none. A portlet without a key opens for no text.
    HDBPlmPortlet* FindByKey(const char* key);

protected:
    ~HDBPlmPortlets() override = default;
};

struct HDBPortletRegistrars {
    HObjectRegister<HDBPlmPortlet> portlet;
    HObjectRegister<HDBPlmPortlets> portlets;
};

// "Portlets" of the content root when it is a "DBPlmPortlets"; else null. The OrCreate form
// makes it when missing (501 when a child of another class is there).
HDBPlmPortlets* GetPortlets(HObject* inner);
HDBPlmPortlets* GetOrCreatePortlets(HObject* inner);

// Whether the portlet can be shown from library inner: a nonzero "QID" names a stored query; a
// totaling's nonzero "TID" names a totaling; a view's nonzero "SID" names a field and its
// nonzero "VID" a list view. Any other type is invalid.
int32_t IsValidPortlet(HObject* inner, HDBPlmPortlet* portlet);

// The settings of portlet id of library inner as request arguments. What the portlet shows
// ("TID" of a totaling; "VID" and "SID" of a view; "QID") always comes from the portlet, so that
// a key opens its own view or totaling and nothing else of the library; "Rev" of a view (1 for
// the order "asc", else ""), "Rows", "Add", "RHost" and "RPath" only where the request carries no
// argument of that name. 501 for no such portlet, kInvalidArgument for a type that is neither.
void ApplyPortletToRequest(HObject* inner, int32_t id, HCGIArgs& args);

// "page=PLMView&did=<library>&key=<key>" (PLMTotalingView for a totaling); "" when the library
// has no portlets or no such portlet; kInvalidArgument for another type.
std::string BuildPortletAccessString(int32_t library, int32_t id);

// "PlmPortlet": the portlet pages' calls. "DID" and "GPID" are request arguments.
class HDBPlmPortletCommand : public HDBBaseCommand {
public:
    ~HDBPlmPortletCommand() override = default;
    // Runs the method of that name (compared without case); another name answers empty.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Number(const char* name);
    // The form's settings onto portlet, in the stored order; the address parts from the request.
    void StoreSettings(HDBPlmPortlets& list, HDBPlmPortlet& portlet);
    // The text into the page, escaped for an attribute or text.
    void WriteEscaped(const std::string& text);

    // A new portlet of library "DID" from the form; its id. 10204, 13600 before anything is made.
    const HValue& AddMethod(HArgs& args);
    // A copy of "GPID" with its own key; its id. 501 when list or portlet is missing.
    const HValue& CopyMethod(HArgs& args);
    // "GPID" takes the form as "Add" reads it. 501 when list or portlet is missing.
    const HValue& ModifyMethod(HArgs& args);
    // "GPID" removed (an id not in the list changes nothing). 501 without a list.
    const HValue& DeleteMethod(HArgs& args);
    // The library's name, made unique when a portlet has it.
    const HValue& GetInitialNameMethod(HArgs& args);
    // s0 the key: 13610 while the users come from the Ombrel data; the portlet of "DID" with that
    // key (501 for none) applied to the request; its id is the answer, so that the page can
    // weigh that portlet's rights.
    const HValue& CheckKeyMethod(HArgs& args);
    // True when some valid portlet of "DID" does not deny the user.
    const HValue& EnableAccessMethod(HArgs& args);
    // Whether portlet s1 of library s0 is valid; 501 when list or portlet is missing.
    const HValue& IsValidPlmPortletMethod(HArgs& args);
    // "GPID"'s rights from the access form; nothing when list or portlet is missing.
    const HValue& SetAccessMethod(HArgs& args);
    // The access string, the preview address of portlet s1 of library s0 into the page.
    const HValue& ViewAccessStringMethod(HArgs& args);
    const HValue& ViewPreviewURLMethod(HArgs& args);
};
