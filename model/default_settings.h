// A library's default display settings ("Default" of its content root): the sort key, order,
// view, form view and query that a list page uses when the request names none, for everybody,
// logged-in users, guests and single users or groups, and the choice of the set that applies to
// the request's user.
#pragma once

#include <cstdint>

#include "model/default_form.h"
#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/target.h"

class HValue;

// "Default": the entry for everybody on itself, "User" and "Guest" children, and "Map" (per user
// or group id) whose entries are void once the users were connected anew.
class HDBDefault : public HTarget {
public:
    static constexpr const char* kClassTag = "DBDefault";
    explicit HDBDefault(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "IsUserValid"; then the stored properties.
    const HValue& GetProperty(const char* name) override;
    // "User", "Guest", "Map", and a name of digits: that id's "Map" entry when present.
    HObject* GetObject(const char* name) override;

    // 1 while the "Map" entries are current: "MTime" or the DB root's "ConnectTime" is no
    // timestamp, or "MTime" is not earlier than "ConnectTime".
    int32_t IsMapCurrent();
    // The entry of a name: empty (the object itself), "User", "Guest" (without case) or an id in
    // digits; null when that entry does not exist.
    HObject* FindEntry(const char* name);
    // Sets the five values of the named entry (the object itself when it does not exist) from
    // the form; a stale "Map" is removed first; stamps "MTime".
    void SetEntry(const char* name, HDBDefaultCGIParameter& form);
    // One value on the named entry, else on the object itself. Nothing is stamped.
    void SetSID(const char* name, const HValue& value);
    void SetRev(const char* name, int32_t value);
    void SetVID(const char* name, int32_t value);
    void SetFVID(const char* name, int32_t value);
    void SetQID(const char* name, int32_t value);
    // One value of the named entry, else of the object itself.
    const HValue& GetSID(const char* name);
    int32_t GetRev(const char* name);
    int32_t GetVID(const char* name);
    int32_t GetFVID(const char* name);
    int32_t GetQID(const char* name);
    // Creates "User", "Guest" or the "Map" entry of an id (kept when present); a stale "Map" is
    // removed first; stamps "MTime". HServerException kInvalidArgument for any other name or
    // when the map refuses the entry.
    void AddEntry(const char* name);
    // Removes that entry and stamps "MTime"; a stale "Map" is removed first; any other name
    // changes nothing else.
    void RemoveEntry(const char* name);
    // Removes "User", "Guest" and "Map"; stamps "MTime".
    void Reset();

protected:
    ~HDBDefault() override = default;

private:
    HObject* Target(const char* name);
    void DropStaleMap();
    const HValue& IsUserValidProperty() { return m_answer.TrueOrEmpty(IsMapCurrent() != 0); }
    HObject* UserObject() { return HTarget::GetObject("User"); }
    HObject* GuestObject() { return HTarget::GetObject("Guest"); }
    HObject* MapObject() { return HTarget::GetObject("Map"); }

    HAnswer m_answer;
};

struct HDBDefaultRegistrars {
    HObjectRegister<HDBDefault> defaults;
};

// "Default" of the content root when it is a "DBDefault", else null.
HDBDefault* GetDefault(HObject* inner);
HDBDefault* GetDefaultOfDatabase(int32_t library);
// The same, created when missing: the content root's own five values move into it (older
// libraries kept them there).
HDBDefault* GetOrCreateDefault(HObject* inner);
HDBDefault* GetOrCreateDefaultOfDatabase(int32_t library);

// The entry that applies to the request's user: the content root without "Default"; for a guest
// "Guest", else the object; for a logged-in user, while the map is current, his own map entry,
// else that of his first group (in his order) with one; else "User", else the object. The chosen
// entry answers all five values: a value it lacks reads as absent.
HObject* GetDefaultEntryForUser(int32_t library);
// The chosen entry's "SID" and "Rev".
HValue GetDefaultSID(int32_t library);
int32_t GetDefaultRev(int32_t library);
// The chosen entry's id when the library still holds that view (in "Views", its rights not
// denying the user any of the full rights), form view (in "FormViews") or query (in
// "Queries"); else 0.
int32_t GetDefaultVID(int32_t library);
int32_t GetDefaultFVID(int32_t library);
int32_t GetDefaultQID(int32_t library);
