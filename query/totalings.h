// Stored totaling definitions ("Totalings" of a library's content root): the type and date
// format names, the form reader that fills a definition, and the functions behind the totaling
// page object's methods ("Add", "Modify", "Copy", "Delete", "CheckField", "EnableAccess",
// "CheckAlive", "IsViewingGraph"), which the page objects dispatch to.
#pragma once

#include <cstdint>

#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "query/base_defs.h"
#include "tktools/value.h"

// Stored by name in "Type".
enum class TotalingType : int32_t { kNone = -1, kTotal = 0, kAve = 1, kMax = 2, kMin = 3, kCount = 4 };
inline constexpr int32_t kTotalingTypeCount = 5;
// The stored names in the order of the positions (the system object's list "TotalingDefs",
// which the process wiring fills).
inline constexpr const char* kTotalingTypeNames[] = {"Total", "Ave", "Max", "Min", "Count"};
static_assert(sizeof kTotalingTypeNames / sizeof kTotalingTypeNames[0] == kTotalingTypeCount);
// "Total", "Ave", "Max", "Min", "Count"; null outside them.
const char* TotalingTypeName(TotalingType type);
// ASCII case ignored; kNone for any other name and for null.
TotalingType TotalingTypeFromName(const char* name);
// "y" 0, "ym" 1, "ymd" 2, "ymdt" 3, ASCII case ignored; 4 (no date grouping) for anything else.
inline constexpr int32_t kNoDateFormat = 4;
int32_t TotalingDateFormatFromName(const char* name);

// The type names in order ("TotalingDefs" of the system object).
class HDBTotalingDefs : public HDBBaseDefs {
public:
    int32_t GetCount() override { return kTotalingTypeCount; }
    const char* GetNameAt(int32_t index) override;
};

// The totaling form as the page object reads it from the request; level is 1-3 for the
// grouping slots and 1 for the cross-table slots.
class HDBTotalingCGIParameter {
public:
    virtual ~HDBTotalingCGIParameter() = default;
    virtual HValue GetName() = 0;
    virtual HValue GetType() = 0;
    // The value field id; empty or 0 for none.
    virtual HValue GetValueField() = 0;
    // A field id (as a number or its decimal text) or "Creator", "Modifier", "CTime", "MTime";
    // empty for no field at that level.
    virtual HValue GetSubField(int32_t level) = 0;
    virtual bool GetGraph(int32_t level) = 0;
    virtual HValue GetDateFormat(int32_t level) = 0;
    virtual HValue GetSortName() = 0;
    virtual bool GetSortDirection() = 0;
    virtual bool IsCrossTable() = 0;
    virtual HValue GetCrossField(int32_t level) = 0;
    virtual HValue GetCrossDateFormat(int32_t level) = 0;
};

class HDBTotaling : public HTarget {
public:
    static constexpr const char* kClassTag = "DBTotaling";
    explicit HDBTotaling(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    HValue GetName() { return GetProperty("Name"); }
    TotalingType GetType() { return TotalingTypeFromName(GetProperty("Type").AsString()); }
    int32_t GetValueFieldId() { return GetProperty("FID").AsInt(); }
    // The stored item of the grouping level 1-3 (the cross level 1); empty outside.
    HValue GetSubField(int32_t level);
    HValue GetSubDateFormat(int32_t level);
    HValue GetCrossField(int32_t level);
    HValue GetCrossDateFormat(int32_t level);
    // "SID", "r" when empty.
    HValue GetSID();
    bool GetOrder() { return !GetProperty("Order").IsEmpty(); }
    bool IsCrossTable() { return !GetProperty("CrossTable").IsEmpty(); }
    // Whether the level's graph flag is set; false for a level outside 1-3.
    bool IsGraphShown(int32_t level);

    // Fills the definition from the form, checking each field (HServerException: 10204 for an
    // empty name; 13846, 13847, 13843 for the fields; 501 for a Relation without its lookup).
    // The name is not checked for uniqueness here.
    void SetFromParameter(HObject* inner, HDBTotalingCGIParameter& form);
    // The same definition into target, the name only with withName.
    void CopyTo(HObject* inner, HDBTotaling& target, bool withName);

protected:
    ~HDBTotaling() override = default;

private:
    HVector* Items(const char* name, bool create);
    void ClearSubFields();
    void ClearCrossField();
    void SetValueField(HObject* inner, TotalingType type, const HValue& fid);
    void AddSubField(HObject* inner, const HValue& field, bool graph, const HValue& dateFormat);
    void AddCrossField(HObject* inner, const HValue& field, const HValue& dateFormat);
};

class HDBTotalings : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBTotalings";
    explicit HDBTotalings(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The member when it is a "DBTotaling"; else null.
    HDBTotaling* GetTotaling(int32_t id);
    // A new totaling appended to the list (kObjectNotCreated when it cannot be made).
    HDBTotaling* NewTotaling();

protected:
    ~HDBTotalings() override = default;
};

struct HDBTotalingRegistrars {
    HObjectRegister<HDBTotalings> totalings;
    HObjectRegister<HDBTotaling> totaling;
};

// The content root's "Totalings" when it is a "DBTotalings"; else null.
HDBTotalings* GetTotalings(HObject* inner);
HDBTotalings* GetTotalingsOfDatabase(int32_t library);
// The same, made when missing (501 when a child of another class is there).
HDBTotalings* GetOrCreateTotalings(HObject* inner);
HDBTotalings* GetOrCreateTotalingsOfDatabase(int32_t library);

// The page object's methods. Each takes the library number first and opens its content root
// (for writing where it changes something); "not found" is kObjectMissing (501).
// "Add": a new totaling from the form; 13840 for a name another totaling has. Answers its id.
int32_t AddTotaling(int32_t library, HDBTotalingCGIParameter& form);
// "Modify": refills the totaling; 13840 for a duplicate name. Answers the id.
int32_t ModifyTotaling(int32_t library, int32_t id, HDBTotalingCGIParameter& form);
// "Copy": a copy named "%s - %d". Answers the new id.
int32_t CopyTotaling(int32_t library, int32_t id);
// "Delete": removes the totaling (501 without the list).
void DeleteTotaling(int32_t library, int32_t id);
// "CheckField": 13762 without fields; for Count (type index 4) 13842 unless some field can be
// counted; for the other types 13841 unless some field can be summed.
void CheckTotalingFields(int32_t library, int32_t typeIndex);
// "EnableAccess": 1 when the value field (not for Count) and every field id of "SubFIDs", then
// "HSubFIDs", exists and may be read; record-info names pass. 501 without the totaling.
int32_t CanAccessTotaling(int32_t library, int32_t id);
// "CheckAlive": as CanAccessTotaling without the read test; 0 without the list or totaling.
int32_t IsTotalingAlive(int32_t library, int32_t id);
// "IsViewingGraph": 1 when the level's graph flag is set; 0 without the list or totaling (a page
// asks before it knows that the totaling is still there).
int32_t IsTotalingGraphShown(int32_t library, int32_t id, int32_t level);
