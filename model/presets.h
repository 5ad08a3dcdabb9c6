// A library's presets (named combinations of a stored query, a view, a sort field and an order,
// in "Scripts") and its page customisation ("Customize": header, footer, logo, background, the
// menu switches, the optional menu entries, the colour and icon).
#pragma once

#include <cstdint>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "tktools/property.h"
#include "tktools/value.h"

class HValue;

// One preset. Stored: "Name", "Query" and "View" (ids, 0 = none), "SortField" (a field id as a
// long or a sort key text; absent = none), "Order" (1 or empty: reverse).
class HDBScript : public HTarget {
public:
    static constexpr const char* kClassTag = "DBScript";
    explicit HDBScript(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "Deny" and "CheckAlive" (1 or empty); then the stored properties.
    const HValue& GetProperty(const char* name) override;

    virtual HString GetName();
    virtual int32_t GetQuery();
    virtual int32_t GetView();
    // The stored sort field as it is (long, text or empty).
    virtual const HValue& GetSortField();
    virtual int32_t GetOrder();
    // 1 when the request's user may not use the preset: its view is missing or denies him full
    // rights (without a view: he may not use the library's views); its query is missing or
    // denies him (without a query: he may not use the library's queries). Else 0.
    virtual int32_t IsDenied();
    // 0 when a nonzero view id names no view of "Views" or a nonzero query id no query of
    // "Queries" (a missing list counts as missing); else 1.
    virtual int32_t CheckAlive();
    virtual void SetName(const char* name);
    virtual void SetQuery(int32_t id);
    virtual void SetView(int32_t id);
    virtual void SetSortFieldText(const char* text);
    virtual void SetSortFieldId(int32_t id);
    virtual void RemoveSortField();
    // 1 for a nonzero flag, else the empty value.
    virtual void SetOrder(int32_t reverse);

protected:
    ~HDBScript() override = default;

private:
    HObject* OwningInner();
    const HValue& DenyProperty() { return m_answer.TrueOrEmpty(IsDenied() != 0); }
    const HValue& CheckAliveProperty() { return m_answer.TrueOrEmpty(CheckAlive() != 0); }

    HAnswer m_answer;
};

// "Scripts" of a content root: the presets in list order.
class HDBScripts : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBScripts";
    explicit HDBScripts(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The member when it is a "DBScript"; else null.
    HDBScript* GetScript(int32_t id);

protected:
    ~HDBScripts() override = default;
};

struct HDBPresetRegistrars {
    HObjectRegister<HDBScript> script;
    HObjectRegister<HDBScripts> scripts;
};

// "Scripts" when it is a "DBScripts"; else null.
HDBScripts* GetScripts(HObject* inner);
HDBScripts* GetScriptsOfDatabase(int32_t library);
// A new preset appended to "Scripts" (made when missing); the content root stamped. The name is
// trimmed (kNameEmpty when nothing is left) and unique among the presets (kPresetNameTaken); the
// sort field: empty removes it, digits store the number, any other text is kept.
HDBScript* CreateScript(int32_t library, const char* name, int32_t query, int32_t view, const char* sortField,
                        int32_t order);
// The same values on an existing preset (kObjectMissing when it is not in "Scripts"), then the
// content root stamped.
void UpdateScript(int32_t library, int32_t id, const char* name, int32_t query, int32_t view, const char* sortField,
                  int32_t order);
// Removes (deletes) the preset from "Scripts" (made when missing); stamps the content root.
void RemoveScript(int32_t library, int32_t id);

// The object's "Customize", made with the defaults when missing.
HObject* GetCustomize(HObject* owner);
HObject* GetCustomizeOfDatabase(int32_t library);
// Writes the default switches, texts and menu entries.
void ApplyDefaultCustomize(HObject* customize);
// Page settings from the named values: "Header", "Footer", "HeaderBg" (with "Icon" its
// "HeaderBgURL"), "Logo" (with "Icon" its "LogoURL" and "LogoLink", with "Text" its "LogoText"
// and "LogoLink"), "Login", "DBList", "Help"; stamps the content root. Every check runs before
// anything is stored: kNameEmpty for a missing image or text, kUrlSchemeNotAllowed for an
// address whose scheme is not allowed.
void SetPageCustomizeFromParams(int32_t library, HProperties& values);
// SetMenuSwitchesFromParams on the library's "Customize"; stamps the content root.
// The menu form as the page read it: the form's values by name (the switches among them), and
// the repeated "Menus" items in form order, repeats included.
struct HDBMenuSettings {
    HProperties values;
    std::vector<HValue> menus;
};
void SetMenuCustomizeFromParams(int32_t library, HDBMenuSettings& settings);
// The menu switches from the values of the same names ("Location" not in module mode; a switch
// the form left out is stored empty), and "Menus" rebuilt from the items without duplicates.
void SetMenuSwitchesFromParams(HObject* customize, HDBMenuSettings& settings);
// The entry's "IconType" and "IconOption", "Customize"'s "Color", and the background: "Orig"
// with the image address in "bgURL", or (image null or empty) "Default" without one; stamps the
// content root. kUrlSchemeNotAllowed, before anything is stored, for an image address whose
// scheme is not allowed.
void SetDatabaseIcon(int32_t library, const char* color, const char* iconType, const char* iconOption,
                     const char* background);
// 1 for "csv", "replace", "delete", "lookup", "xml", "recordcopy", "feed", "portlet" (without
// case); else 0.
int32_t IsMenuItemName(const char* text);
