// The version steps of the data converter and their own changes.
#include "admin/converter_steps.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mail/notification_conditions.h"
#include "model/access.h"
#include "model/condition_formats.h"
#include "model/default_settings.h"
#include "model/field_formats.h"
#include "model/field_types.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_root.h"
#include "model/presets.h"
#include "model/views.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "tktools/collection.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// "標準ビュー" and "標準入力ビュー": the names of a converted library's first view and form view.
constexpr const char* kStandardViewName = "\x95\x57\x8F\x80\x83\x72\x83\x85\x81\x5B";
constexpr const char* kStandardFormViewName = "\x95\x57\x8F\x80\x93\xFC\x97\xCD\x83\x72\x83\x85\x81\x5B";
// "マイナスは赤字にする": the condition format that takes the place of red negatives.
constexpr const char* kRedNegativesName = "\x83\x7D\x83\x43\x83\x69\x83\x58\x82\xCD\x90\xD4\x8E\x9A\x82\xC9\x82\xB7\x82\xE9";

// These masks are what the old code 100 (all rights) becomes: 3 on a field's access, 15 on the
// access of a library, query, view, folder or entry.
constexpr int32_t kOldAccessFieldMask = 3;
constexpr int32_t kOldAccessMask = 15;
// The record-copy bit of the bulk operations' rights.
constexpr int32_t kRecordCopyRight = 0x20;

// An object with no "Version" counts as 0.0, so it is below every step and goes through the whole
// chain. The text is read as a number: "5.1" gives 5.1.
double StoredVersion(HObject* object) {
    const HValue& version = object->GetProperty("Version");
    return version.IsEmpty() ? 0.0 : std::atof(version.AsString());
}

// The rights of an old access code: 10 read, 20 read and write, 30 also create, 100 all.
int32_t MapOldAccessCode(int32_t code, int32_t mask) {
    // The mask matters for code 100 alone. The results 1, 3, 7 and 15 are not old codes
    // themselves, so they fall to the default and stay as they are. Mapping the same access a
    // second time, as when a slice is run again, therefore changes no right.
    switch (code) {
        case 10: return 1;
        case 20: return 3;
        case 30: return 7;
        case 100: return mask;
        default: return code;
    }
}

// Maps the three general rights and then the single entries in place. An unset right stays unset
// instead of becoming an explicit 0, and a missing or invalid access is left alone, without a new
// time stamp.
void MapOldAccess(HDBBaseAccess* access, int32_t mask) {
    if (access == nullptr || !access->IsValid()) return;
    for (const char* name : {"All", "User", "Guest"}) {
        const HValue& value = access->HRecord::GetProperty(name);
        if (!value.IsEmpty()) access->SetProperty(name, MapOldAccessCode(value.AsInt(), mask));
    }
    for (int32_t id : access->GetEntryIds()) {
        const HValue& value = access->GetValue(id);
        if (!value.IsEmpty()) access->SetValue(id, LongValue(MapOldAccessCode(value.AsInt(), mask)));
    }
    StampMTime(access);
}

// Calls fn on a snapshot of the members, so that fn may add to, detach from or otherwise change
// the list without disturbing the iteration. A null list, or an object that is no collection,
// counts as empty, which lets callers pass optional children straight in.
template <typename Fn>
void ForEachMember(HObject* list, Fn fn) {
    HCollection* members = AsCollection(list);
    if (members == nullptr) return;
    std::vector<HObject*> all;
    for (HIterator* it = members->GetIterator(); it != nullptr && it->HasMore();) all.push_back(it->Next());
    for (HObject* member : all) fn(member);
}

// The ids come in the order in which the collection's iterator yields the fields; ReorderFieldIds
// takes this as the library's own order.
std::vector<int32_t> FieldOrder(HObject* inner) {
    std::vector<int32_t> ids;
    ForEachMember(inner->GetObject("Fields"), [&](HObject* field) { ids.push_back(static_cast<int32_t>(field->GetID())); });
    return ids;
}

// A copied view's field list in the order of the library's fields, ids that are no fields after
// them in their own order; emptied when the library has no field list.
void ReorderFieldIds(HObject* inner, HVector* ids) {
    if (ids == nullptr) return;
    if (inner->GetObject("Fields") == nullptr) {
        ids->RemoveAll();
        return;
    }
    // The ids are copied out first because the vector is emptied and refilled in place below. With
    // library fields 5, 2, 9 and a listed order of 9, 7, 5, the first pass gives 5, 9 and the
    // second appends 7, so the result is 5, 9, 7. An id listed twice is kept twice.
    std::vector<int32_t> listed;
    for (int32_t i = 0; i < ids->GetCount(); ++i) listed.push_back(ids->GetAt(i).AsInt());
    const std::vector<int32_t> fields = FieldOrder(inner);
    std::vector<int32_t> ordered;
    for (int32_t fid : fields)
        for (int32_t id : listed)
            if (id == fid) ordered.push_back(id);
    for (int32_t id : listed)
        if (std::find(fields.begin(), fields.end(), id) == fields.end()) ordered.push_back(id);
    ids->RemoveAll();
    for (int32_t id : ordered) ids->Add(LongValue(id));
}

// With createMenus false a name is added just to a "Menus" list that already exists, and a library
// without one stays without one. With true the list is made when missing. A name already listed is
// not added again.
void AddMenu(HObject* customize, const char* name, bool createMenus) {
    HObject* menus = createMenus ? GetChildObject(customize, "Menus", kKindVector, "Items") : customize->GetObject("Menus");
    HVector* items = AsVector(menus);
    if (items != nullptr && !items->Contains(TextValue(name))) items->Add(TextValue(name));
}

// The library's own objects with their rights, mapped from the old codes.
void MapLibraryAccess(HObject* inner) {
    MapOldAccess(GetAccess(inner), kOldAccessMask);
    MapOldAccess(GetAdvancedAccess(inner), kOldAccessMask);
    ForEachMember(inner->GetObject("Fields"), [](HObject* field) { MapOldAccess(GetAccess(field), kOldAccessFieldMask); });
    ForEachMember(inner->GetObject("Queries"), [](HObject* query) { MapOldAccess(GetAccess(query), kOldAccessMask); });
    ForEachMember(inner->GetObject("Views"), [](HObject* view) { MapOldAccess(GetAccess(view), kOldAccessMask); });
}

// A view's copy takes only the format settings of this version; the old ones that the later
// steps move to the fields or into condition formats would be lost without this.
void CarryOldFormatSettings(HDBView* old, HDBView* copy) {
    HVector* ids = AsVector(old->GetObject("FIDs"));
    for (int32_t i = 0; ids != nullptr && i < ids->GetCount(); ++i) {
        const int32_t fid = ids->GetAt(i).AsInt();
        HObject* format = old->GetFieldFormat(fid);
        if (format == nullptr) continue;
        // "Comma" and "Minus" are taken up by MoveViewFormatsToFields in the step to 4, "Red" by
        // RedNegativesToConditionFormats in the step to 5. A key dropped here is gone for them,
        // since MoveOldView removes the old view at the end of this step.
        for (const char* key : {"Comma", "Minus", "Red"}) {
            const HValue value = format->GetProperty(key);
            // The copy's format is requested only once there is a value to store, so fields
            // without old settings gain no format here.
            if (!value.IsEmpty()) copy->GetOrCreateFieldFormat(fid)->SetProperty(key, value);
        }
    }
}

// The single old view child becomes the first view of "Views" (and the default one).
void MoveOldView(HObject* inner) {
    auto* old = dynamic_cast<HDBView*>(inner->GetObject("View"));
    if (old == nullptr) return;
    // The name is copied into a string of its own because the property it comes from is removed on
    // the next line, before the view is copied.
    std::string name = old->HTarget::GetProperty("Name").AsString();
    old->RemoveProperty("Name");
    const int32_t id = CopyView(inner, old);
    HDBView* view = GetViews(inner)->GetView(id);
    // This has to run while the old view still exists; the "View" child is removed last, after
    // everything has been read from it.
    CarryOldFormatSettings(old, view);
    view->SetProperty("Name", name.empty() ? kStandardViewName : name.c_str());
    ReorderFieldIds(inner, AsVector(view->GetObject("FIDs")));
    // MoveViewFormatsToFields later finds the moved view through this id.
    inner->SetProperty("VID", id);
    inner->RemoveObject("View");
}

void MoveOldFormView(HObject* inner) {
    auto* old = dynamic_cast<HDBFormView*>(inner->GetObject("FormView"));
    if (old != nullptr) {
        std::string name = old->HTarget::GetProperty("Name").AsString();
        old->RemoveProperty("Name");
        const int32_t id = CopyFormView(inner, *old);
        HObject* formView = AsCollection(GetFormViews(inner))->GetByID(id);
        formView->SetProperty("Name", name.empty() ? kStandardFormViewName : name.c_str());
        ReorderFieldIds(inner, GetFieldIDList(formView));
        inner->SetProperty("FVID", id);
        inner->RemoveObject("FormView");
    }
    // This stands outside the condition above, so form views that were already in the list get the
    // five record-info settings too, not just the one moved now.
    ForEachMember(GetFormViews(inner), [](HObject* formView) {
        for (const char* info : {"RNumber", "CTime", "Creator", "MTime", "Modifier"}) formView->SetProperty(info, 1);
    });
}

// The default list view's display formats move to the fields they format.
void MoveViewFormatsToFields(HObject* inner) {
    const HValue& vid = inner->GetProperty("VID");
    HDBViews* views = GetViews(inner);
    HDBView* view = vid.IsEmpty() || views == nullptr ? nullptr : views->GetView(vid.AsInt());
    // Only a view of type 0 hands its formats on. A library without a default view, or whose "VID"
    // names no existing view, is left unchanged.
    if (view == nullptr || view->HTarget::GetProperty("Type").AsInt() != 0) return;
    HVector* ids = AsVector(view->GetObject("FIDs"));
    for (int32_t i = 0; ids != nullptr && i < ids->GetCount(); ++i) {
        const int32_t fid = ids->GetAt(i).AsInt();
        HDBField* field = GetFieldById(inner, fid);
        if (field == nullptr) continue;
        HObject* format = view->GetOrCreateFieldFormat(fid);
        // Moves one setting from the view's format to the field. An empty value does not overwrite
        // what the field has, but the property is removed from the format either way.
        auto move = [&](const char* from, const char* to) {
            const HValue value = format->GetProperty(from);
            if (!value.IsEmpty()) field->SetProperty(to, value);
            format->RemoveProperty(from);
        };
        switch (field->GetType()) {
            case FieldType::kNumber:
            case FieldType::kCalc:
                move("Comma", "Comma");
                move("Minus", "Minus");
                break;
            case FieldType::kDate:
            case FieldType::kTime:
            case FieldType::kDateTime:
                move("Type", "ViewFormat");
                break;
            case FieldType::kFile:
                // A field that already has its own "Inline" keeps it, and then the view's setting
                // also stays where it is.
                if (field->GetProperty("Inline").IsEmpty()) move("Inline", "Inline");
                break;
            default:
                break;
        }
    }
}

void UpdateCustomizeOfVersion4(HObject* inner) {
    HObject* customize = inner->GetObject("Customize");
    // A library with no "Customize" child gets one from GetCustomize and nothing more: the
    // "FieldLayout" setting below is for libraries that already had the child.
    if (customize == nullptr) {
        GetCustomize(inner);
        return;
    }
    // The single "Advanced" setting is replaced by the four menus it stood for; here the menu list
    // is created if there is none.
    if (!customize->GetProperty("Advanced").IsEmpty()) {
        for (const char* menu : {"csv", "replace", "delete", "lookup"}) AddMenu(customize, menu, true);
        customize->RemoveProperty("Advanced");
    }
    customize->SetProperty("FieldLayout", "on");
}

// A form-view list of an older class is replaced by a "DBFormViews" holding the same views.
void RenewFormViewList(HObject* inner) {
    HObject* list = inner->GetObject("FormViews");
    HPersist* stored = AsPersist(list);
    // A list that already carries the current class tag is left alone, so its members are not
    // moved needlessly. A list that is not persistent has no tag to compare and is replaced.
    if (list == nullptr || (stored != nullptr && std::strcmp(stored->GetClassTag(), HDBFormViews::kClassTag) == 0)) return;
    std::vector<HObject*> members;
    ForEachMember(list, [&](HObject* member) { members.push_back(member); });
    HCollection* old = AsCollection(list);
    // The members leave the old list before it is removed, so that they outlive it, and are
    // attached to the new one afterwards. If the old list is no collection, members is empty and
    // old is not touched.
    for (HObject* member : members) old->Detach(member);
    inner->RemoveObject("FormViews");
    HCollection* fresh = AsCollection(GetOrCreateFormViews(inner));
    for (HObject* member : members) fresh->Attach(member);
}

// Collects the ids of number, calculation and relation fields, then looks in each view for a
// format of such a field with "Red" set. Each one found gets a condition format in place of the
// setting.
void RedNegativesToConditionFormats(HObject* inner) {
    std::vector<int32_t> numeric;
    ForEachMember(inner->GetObject("Fields"), [&](HObject* member) {
        auto* field = dynamic_cast<HDBField*>(member);
        if (field == nullptr) return;
        const FieldType type = field->GetType();
        if (type == FieldType::kNumber || type == FieldType::kCalc || type == FieldType::kRelation)
            numeric.push_back(static_cast<int32_t>(field->GetID()));
    });
    ForEachMember(GetViews(inner), [&](HObject* member) {
        auto* view = dynamic_cast<HDBView*>(member);
        if (view == nullptr) return;
        for (int32_t fid : numeric) {
            HObject* format = view->GetFieldFormat(fid);
            // The test is whether "Red" is present, not what its value is. Using GetFieldFormat
            // rather than the creating variant keeps views free of empty formats.
            if (format == nullptr || format->GetProperty("Red").IsEmpty()) continue;
            HDBConditionFormat* red = GetOrCreateFormatConditions(format)->NewConditionFormat();
            red->SetName(kRedNegativesName);
            red->SetFID(fid);
            // With "LT" below this reads as value less than 0: -5 matches, 0 does not.
            red->SetValue(LongValue(0));
            red->SetExpr("LT");
            // The background, size and style of the normal format are copied into the condition,
            // so that a negative value differs from the others in its colour alone.
            if (HObject* cell = format->GetObject("Cell")) red->SetBgColor(cell->GetProperty("BgColor").AsString());
            if (HObject* font = format->GetObject("Font")) red->SetSize(font->GetProperty("Size").AsInt());
            if (HObject* style = format->GetObject("Style")) {
                red->SetBold(style->GetProperty("Bold").AsInt());
                red->SetItalic(style->GetProperty("Italic").AsInt());
                red->SetUnderline(style->GetProperty("Underline").AsInt());
            }
            red->SetColor("#ff0000");
            // The setting goes once its condition exists, so a later pass over the same view would
            // not add a second one.
            format->RemoveProperty("Red");
        }
    });
}

void NoWrapColumnHeads(HObject* inner) {
    ForEachMember(GetViews(inner), [&](HObject* member) {
        auto* view = dynamic_cast<HDBView*>(member);
        if (view == nullptr) return;
        HVector* infos = AsVector(view->GetObject("RIs"));
        for (int32_t i = 0; infos != nullptr && i < infos->GetCount(); ++i) {
            const HValue name = infos->GetAt(i);
            // Only the five record-info columns: any other item would make a format of its own.
            if (name.GetType() != kValueString) continue;
            const RecordInfoKind kind = GetRecordInfo().Lookup(name.GetString());
            if (kind < RecordInfoKind::kRNumber || kind > RecordInfoKind::kModifier) continue;
            HObject* format = GetOrCreateFormatByKey(view, name);
            GetChildObject(format, "FieldName", kKindTarget, "Object")->SetProperty("NoWrap", 1);
        }
        HVector* ids = AsVector(view->GetObject("FIDs"));
        for (int32_t i = 0; ids != nullptr && i < ids->GetCount(); ++i) {
            const int32_t fid = ids->GetAt(i).AsInt();
            // Ids without a field are skipped before GetOrCreateFieldFormat, which would otherwise
            // make a format for a column that has no field.
            if (GetFieldById(inner, fid) == nullptr) continue;
            HObject* format = view->GetOrCreateFieldFormat(fid);
            HObject* cell = format->GetObject("Cell");
            HObject* fieldName = GetChildObject(format, "FieldName", kKindTarget, "Object");
            // A column with a set width keeps wrapping its heading; without a cell format, or with
            // width 0, the heading is kept on one line.
            if (cell == nullptr || cell->GetProperty("Width").AsInt() == 0) fieldName->SetProperty("NoWrap", 1);
        }
    });
}

// A preset's view or query id of 0 means that none is chosen. Ids that no longer lead to an object
// are set to 0, and if the library has no views or no queries at all, any id other than 0 counts
// as stale.
void ClearStalePresetTargets(HObject* inner) {
    HDBViews* views = GetViews(inner);
    HCollection* queries = AsCollection(inner->GetObject("Queries"));
    ForEachMember(GetScripts(inner), [&](HObject* member) {
        auto* preset = dynamic_cast<HDBScript*>(member);
        if (preset == nullptr) return;
        if (preset->GetView() != 0 && (views == nullptr || views->GetView(preset->GetView()) == nullptr)) preset->SetView(0);
        if (preset->GetQuery() != 0 && (queries == nullptr || queries->GetByID(preset->GetQuery()) == nullptr))
            preset->SetQuery(0);
    });
}

// "レコード登録", "レコード編集", "レコード削除": the names of the conditions that take the old
// switches' place.
constexpr const char* kAddedConditionName = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x93\x6F\x98\x5E";
constexpr const char* kEditedConditionName = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x95\xD2\x8F\x57";
constexpr const char* kDeletedConditionName = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x8D\xED\x8F\x9C";
constexpr const char* kConvertedSubject = "[Tolva] %L - %E";

// An empty or null text is not a number, so such a recipient is treated as an address and not as
// user 0.
bool IsAllDigits(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// The old notification switches become one condition each, with the old recipients (unless
// they predate the last connection of the users) and fields; the old properties go.
void ConvertOldNotification(HObject* inner) {
    HObject* old = inner->GetObject("Notification");
    if (old == nullptr) return;
    const struct {
        const char* key;
        const char* name;
        NotificationConditionType type;
    } switches[] = {
        {"AddRecord", kAddedConditionName, NotificationConditionType::kAdded},
        {"ModifyRecord", kEditedConditionName, NotificationConditionType::kEdited},
        {"DeleteRecord", kDeletedConditionName, NotificationConditionType::kDeleted},
    };
    // Worked out once, before the loop, and while the old properties are still in place; "MTime"
    // is among those removed at the end. When it is false the conditions are still created, but
    // without recipients.
    const bool recipientsCurrent = IsCurrentSince(old, GetDBRoot()->GetProperty("ConnectTime")) != 0;
    HVector* addresses = AsVector(old->GetObject("Addresses"));
    HVector* fieldIds = AsVector(old->GetObject("FIDs"));
    for (const auto& one : switches) {
        // Each switch that is on yields a condition of its own with the same event, URL, footer,
        // recipients and fields. With "AddRecord" and "DeleteRecord" set and "ModifyRecord" 0, two
        // conditions result.
        if (old->GetProperty(one.key).AsInt() == 0) continue;
        HDBNotificationCondition* condition = GetOrCreateNotificationConditions(inner)->AddNew();
        condition->SetName(one.name);
        condition->SetType(static_cast<int32_t>(one.type));
        condition->SetEvent(old->GetProperty("Event").AsInt());
        condition->SetURL(old->GetProperty("URL").AsInt());
        // The "Record" setting is not passed on for deletions.
        if (one.type != NotificationConditionType::kDeleted) condition->SetRecord(old->GetProperty("Record").AsInt());
        condition->SetSubject(kConvertedSubject);
        const HValue& footer = old->GetProperty("Footer");
        if (!footer.IsEmpty()) condition->SetFooter(footer.AsString());
        for (int32_t i = 0; recipientsCurrent && addresses != nullptr && i < addresses->GetCount(); ++i) {
            // The value is held in a local copy because text points into it until the recipient
            // has been added.
            const HValue item = addresses->GetAt(i);
            const char* text = item.AsString();
            // The old list mixes both kinds of recipient: "12" becomes user id 12, while a text
            // with any other character goes to the addresses unchanged.
            if (IsAllDigits(text)) condition->GetUserIds().Add(LongValue(std::atoi(text)));
            else condition->GetAddresses().Add(item);
        }
        for (int32_t i = 0; fieldIds != nullptr && i < fieldIds->GetCount(); ++i)
            condition->GetFieldIds().Add(LongValue(fieldIds->GetAt(i).AsInt()));
    }
    // The old switches are removed only after all three conditions have been built from them. The
    // "Notification" object itself stays.
    for (const char* key : {"AddRecord", "ModifyRecord", "DeleteRecord", "Event", "URL", "Record", "Footer", "MTime"})
        old->RemoveProperty(key);
    old->RemoveObject("Addresses");
    old->RemoveObject("FIDs");
}

// Conditions on a field's value from before their operator was stored get it: "ON" or "NO" for
// a Boolean field by whether a value was given, "EQ" for any other.
void CompleteFieldValueConditions(HObject* inner) {
    HDBNotificationConditionList* list = GetNotificationConditions(inner);
    ForEachMember(list, [&](HObject* member) {
        auto* condition = dynamic_cast<HDBNotificationCondition*>(member);
        if (condition == nullptr || condition->HTarget::GetProperty("Type").AsInt() != 8) return;
        HDBField* field = GetFieldById(inner, condition->GetFieldId());
        // A condition that already has an operator is left as it is, and so is one whose field no
        // longer exists, since the field's type decides the operator.
        if (field == nullptr || !condition->HTarget::GetProperty("Expr").IsEmpty()) return;
        if (field->GetType() == FieldType::kBoolean) {
            // The operator is derived from the value, so it must be set before the value is
            // cleared on the next line. A Boolean condition with a value becomes "ON", one without
            // becomes "NO".
            condition->SetExpr(condition->GetValue().IsEmpty() ? "NO" : "ON");
            condition->SetValue(HValue());
        } else {
            condition->SetExpr("EQ");
        }
    });
}

}  // namespace

// ---- the version rule ----

bool HDBVarnixToTolva3::IsBelow(HObject* versioned, double version) {
    if (versioned == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const double stored = StoredVersion(versioned);
    // An exact comparison works here because the stored text and the constant in the code are both
    // turned into the nearest double, also for 5.1 and 6.1. Equal means that this step and the
    // ones before it have nothing to do.
    if (stored == version) return false;
    // For a library or template, ConvertAll catches this, closes the store without a commit and
    // lists the number as broken; for the root it sets "BrokenRoot".
    if (stored > version) throw HServerException(HErrorCode::kDataNewerThanProgram);
    return true;
}

namespace {

// An object whose "Version" cannot be written (a damaged store may hold a child of that name)
// would be converted again by every later run: it is refused instead.
void WriteCurrentVersion(HObject* versioned) {
    // Every step writes the final version, not its own number. That is possible because each step
    // tests IsBelow before it calls the one before it: the steps still to finish have already
    // passed their test and do not look at the version again. Testing after that call would make
    // them all return early.
    versioned->SetProperty("Version", "8.0");
    if (StoredVersion(versioned) != 8.0) throw HServerException(HErrorCode::kObjectNotCreated);
}

}  // namespace

void HDBVarnixToTolva3::FinishLibrary(HObject* inner) {
    WriteCurrentVersion(inner);
    StampMTime(inner);
}

void HDBVarnixToTolva3::FinishRoot(HObject* root) { WriteCurrentVersion(root); }

// ---- up to 3 ----

void HDBVarnixToTolva3::ConvertLibrary(HObject* inner) {
    // This is the innermost step, so its changes are the first of the chain to be made. The steps
    // above it rely on mapped rights and on views that already sit in their lists.
    if (!IsBelow(inner, 3)) return;
    MapLibraryAccess(inner);
    MoveOldView(inner);
    MoveOldFormView(inner);
    GetCustomize(inner)->SetProperty("TotalCount", inner->GetProperty("TotalCount"));
    FinishLibrary(inner);
}

void HDBVarnixToTolva3::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 3)) return;
    ForEachMember(root->GetObject("Folders"), [](HObject* folder) { MapOldAccess(GetAccess(folder), kOldAccessMask); });
    FinishRoot(root);
    // This is the start of the slice that converts the root, which is the last one, since
    // ConvertAll sets the time anew in each slice.
    root->SetProperty("StartTime", GetSliceStart());
}

void HDBVarnixToTolva3::ConvertLibraryEntry(HObject* entry) {
    // An entry carries no version of its own, so the root's decides. This works because ConvertAll
    // converts the root after all libraries and templates: until then each entry, in whichever
    // slice, still sees the old version.
    if (!IsBelow(GetDBRoot(), 3)) return;
    MapOldAccess(GetAccessChild(entry, "EditAccess"), kOldAccessMask);
}

// ---- 4 ----

void HDBTolva3ToTolva4::ConvertLibrary(HObject* inner) {
    if (!IsBelow(inner, 4)) return;
    HDBVarnixToTolva3::ConvertLibrary(inner);
    // This needs the step to 3 to be complete: MoveOldView has set "VID" and carried the old
    // "Comma" and "Minus" settings into the view read here.
    MoveViewFormatsToFields(inner);
    GetOrCreateDefault(inner);
    // Created after the old codes were mapped in the step to 3, so a new access object never
    // passes through that mapping.
    GetOrCreateAdvancedAccess(inner);
    UpdateCustomizeOfVersion4(inner);
    ConvertOldNotification(inner);
    FinishLibrary(inner);
}

void HDBTolva3ToTolva4::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 4)) return;
    HDBVarnixToTolva3::ConvertRootObject(root);
    HObject* system = GetChildObject(root, "System", kKindTarget, "Object");
    HDBCreateAccess* create = GetOrCreateCreateAccess(system);
    // If the old setting was on, the right to create goes to "User"; otherwise it goes to "All".
    // Both get 3.
    if (system->GetProperty("CreateAccess").AsInt() != 0) {
        create->SetProperty("User", 3);
        system->RemoveProperty("CreateAccess");
    } else {
        create->SetProperty("All", 3);
    }
    FinishRoot(root);
}

void HDBTolva3ToTolva4::ConvertLibraryEntry(HObject* entry) {
    if (!IsBelow(GetDBRoot(), 4)) return;
    // From here up to version 8 the steps change nothing in an entry themselves. They pass the
    // call down to the step to 3, which maps "EditAccess".
    HDBVarnixToTolva3::ConvertLibraryEntry(entry);
}

// ---- 5 ----

void HDBTolva4ToTolva5::ConvertLibrary(HObject* inner) {
    if (!IsBelow(inner, 5)) return;
    // This runs before the earlier steps, unlike the rest of this method, so that MoveOldFormView
    // copies into and walks a form-view list of the current class.
    RenewFormViewList(inner);
    HDBTolva3ToTolva4::ConvertLibrary(inner);
    // Follows the step to 4, which may just have turned old switches into conditions. The other
    // calls below likewise work on the views and settings the earlier steps leave behind.
    CompleteFieldValueConditions(inner);
    RedNegativesToConditionFormats(inner);
    NoWrapColumnHeads(inner);
    ClearStalePresetTargets(inner);
    if (HObject* customize = inner->GetObject("Customize")) AddMenu(customize, "recordcopy", false);
    // The bit is added after the old codes were mapped: 15 becomes 15 | 32 = 47. Set earlier, it
    // would turn code 10 into 42, which MapOldAccessCode does not know. A library that starts at
    // version 4 skips the step that creates this object, hence the test for null.
    if (HDBAdvancedAccess* advanced = GetAdvancedAccess(inner))
        advanced->SetProperty("All", advanced->HRecord::GetProperty("All").AsInt() | kRecordCopyRight);
    inner->SetProperty("RepairedCreateTimeIndex", 1);
    FinishLibrary(inner);
}

void HDBTolva4ToTolva5::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 5)) return;
    HDBTolva3ToTolva4::ConvertRootObject(root);
    FinishRoot(root);
}

void HDBTolva4ToTolva5::ConvertLibraryEntry(HObject* entry) {
    if (!IsBelow(GetDBRoot(), 5)) return;
    HDBTolva3ToTolva4::ConvertLibraryEntry(entry);
}

// ---- 5.1 ----

void HDBTolva50ToTolva51::ConvertLibrary(HObject* inner) {
    if (!IsBelow(inner, 5.1)) return;
    HDBTolva4ToTolva5::ConvertLibrary(inner);
    // As with "recordcopy" in the step to 5, a library that has no menu list of its own is not
    // given one.
    if (HObject* customize = inner->GetObject("Customize")) AddMenu(customize, "feed", false);
    FinishLibrary(inner);
}

void HDBTolva50ToTolva51::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 5.1)) return;
    HDBTolva4ToTolva5::ConvertRootObject(root);
    FinishRoot(root);
}

void HDBTolva50ToTolva51::ConvertLibraryEntry(HObject* entry) {
    if (!IsBelow(GetDBRoot(), 5.1)) return;
    HDBTolva4ToTolva5::ConvertLibraryEntry(entry);
}

// ---- 6, 6.1 and 7: the version rule only ----

void HDBTolva51ToTolva6::ConvertLibrary(HObject* inner) {
    if (!IsBelow(inner, 6)) return;
    HDBTolva50ToTolva51::ConvertLibrary(inner);
    // The step before has already written the version if it ran. For a library stored at exactly
    // 5.1 it returned at once, and this call is what brings the library up to date.
    FinishLibrary(inner);
}

void HDBTolva51ToTolva6::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 6)) return;
    HDBTolva50ToTolva51::ConvertRootObject(root);
    FinishRoot(root);
}

void HDBTolva51ToTolva6::ConvertLibraryEntry(HObject* entry) {
    if (!IsBelow(GetDBRoot(), 6)) return;
    HDBTolva50ToTolva51::ConvertLibraryEntry(entry);
}

void HDBTolva6ToTolva61::ConvertLibrary(HObject* inner) {
    if (!IsBelow(inner, 6.1)) return;
    HDBTolva51ToTolva6::ConvertLibrary(inner);
    FinishLibrary(inner);
}

void HDBTolva6ToTolva61::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 6.1)) return;
    HDBTolva51ToTolva6::ConvertRootObject(root);
    FinishRoot(root);
}

void HDBTolva6ToTolva61::ConvertLibraryEntry(HObject* entry) {
    if (!IsBelow(GetDBRoot(), 6.1)) return;
    HDBTolva51ToTolva6::ConvertLibraryEntry(entry);
}

void HDBTolva61ToTolva70::ConvertLibrary(HObject* inner) {
    if (!IsBelow(inner, 7)) return;
    HDBTolva6ToTolva61::ConvertLibrary(inner);
    FinishLibrary(inner);
}

void HDBTolva61ToTolva70::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 7)) return;
    HDBTolva6ToTolva61::ConvertRootObject(root);
    FinishRoot(root);
}

void HDBTolva61ToTolva70::ConvertLibraryEntry(HObject* entry) {
    if (!IsBelow(GetDBRoot(), 7)) return;
    HDBTolva6ToTolva61::ConvertLibraryEntry(entry);
}

// ---- 8 ----

void HDBTolva70ToTolva80::ConvertLibrary(HObject* inner) {
    // The chain is entered here, at the newest step, and goes down until a step finds its own
    // version; the changes are then made from the oldest step to the newest. A library at 5.1
    // passes the tests for 8, 7, 6.1 and 6 and stops at 5.1, so the "LibDetail" setting below is
    // the only change to its content besides version and time stamp.
    if (!IsBelow(inner, 8)) return;
    HDBTolva61ToTolva70::ConvertLibrary(inner);
    if (HObject* customize = inner->GetObject("Customize")) {
        // A "LibDetail" that is already set is kept, whatever its value.
        if (!customize->GetProperty("Memo").IsEmpty() && customize->GetProperty("LibDetail").IsEmpty())
            customize->SetProperty("LibDetail", "on");
    }
    FinishLibrary(inner);
}

void HDBTolva70ToTolva80::ConvertRootObject(HObject* root) {
    if (!IsBelow(root, 8)) return;
    HDBTolva61ToTolva70::ConvertRootObject(root);
    FinishRoot(root);
}

void HDBTolva70ToTolva80::ConvertLibraryEntry(HObject* entry) {
    if (!IsBelow(GetDBRoot(), 8)) return;
    HDBTolva61ToTolva70::ConvertLibraryEntry(entry);
}

HDBTolva70ToTolva80& GetLibraryConverter() {
    // The one converter of the process, created on the first call. Its slice start is therefore
    // shared by all callers and is overwritten by each ConvertAll.
    static HDBTolva70ToTolva80 converter;
    return converter;
}
