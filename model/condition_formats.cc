// Condition formats: the stored settings, their copies and the form reader, matching through
// the condition the factory builds, and the lookups of the "Conditions" lists.
#include "model/condition_formats.h"

#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

// ---- The list ----

HDBConditionFormat* HDBConditionFormats::GetConditionFormat(int32_t id) {
    // Keeps the condition formats of one column: the list makes and copies its entries, each entry
    // stores its settings as properties, and Match tests a record against a condition built from
    // them. Copying and form input both go through the entry's setters, so flags and "FID" are
    // stored the same way on either path. The last two functions find or make the "Conditions"
    // list under a column format.
    return dynamic_cast<HDBConditionFormat*>(GetByID(id));
}

HDBConditionFormat* HDBConditionFormats::NewConditionFormat() {
    // The object is made by class tag, so the class must be registered; a failed creation or a
    // refused append raises, and callers may use the result without a null check.
    auto* format = dynamic_cast<HDBConditionFormat*>(CreateObjectOfClass(HDBConditionFormat::kClassTag, this));
    if (format == nullptr || !AddTail(format)) throw HServerException(HErrorCode::kObjectNotCreated);
    return format;
}

void HDBConditionFormats::AppendCopiesTo(HDBConditionFormats& other) {
    // The ids first: appending to a list while walking it would walk the copies too.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < GetCount(); ++i) ids.push_back(static_cast<int32_t>(GetIDAt(i)));
    // With ids 3 and 5 collected, exactly two copies are appended, even when other is this list.
    // Members that are not condition formats are skipped.
    for (int32_t id : ids)
        if (HDBConditionFormat* format = GetConditionFormat(id)) format->CopyTo(*other.NewConditionFormat());
}

void HDBConditionFormats::CopyAllTo(HDBConditionFormats& other) {
    // Without this return, RemoveAll would empty the source before anything was copied.
    if (&other == this) return;
    other.RemoveAll();
    AppendCopiesTo(other);
}

// ---- One condition format ----

void HDBConditionFormat::SetFlag(const char* key, int32_t on) {
    if (on != 0)
        HTarget::SetProperty(key, LongValue(1));
    else
        HTarget::RemoveProperty(key);
}

void HDBConditionFormat::CopyTo(HDBConditionFormat& other) {
    // The temporary HString lives to the end of the statement, so its text stays valid while the
    // setter runs.
    other.SetName(HString(GetName()).GetText());
    HValue fid = GetFID();
    if (fid.GetType() == kValueString)
        other.SetFIDName(fid.GetString());
    else
        other.SetFID(fid.AsInt());
    // An empty value removes the key, so an older "Value" of the target does not survive the copy.
    other.SetValue(GetValue());
    other.SetLogin(GetLogin());
    other.SetExpr(HString(GetExpr()).GetText());
    other.SetBgColor(HString(GetBgColor()).GetText());
    other.SetColor(HString(GetColor()).GetText());
    other.SetSize(GetSize());
    other.SetBold(GetBold());
    other.SetItalic(GetItalic());
    other.SetUnderline(GetUnderline());
    other.SetDaySpanValue(GetDaySpanValue());
    other.SetDaySpanExpr(HString(GetDaySpanExpr()).GetText());
}

void HDBConditionFormat::SetFrom(HDBConditionFormatParameter& reader) {
    // The name comes first because its reader checks it: a refused name leaves every setting as it
    // was.
    SetName(reader.GetName().GetText());
    HValue fid = reader.GetFID();
    if (fid.GetType() == kValueString)
        SetFIDName(fid.GetString());
    else
        SetFID(fid.AsInt());
    SetValue(reader.GetValue());
    SetLogin(reader.GetLogin());
    SetExpr(reader.GetExpr().GetText());
    SetBgColor(reader.GetBgColor().GetText());
    SetColor(reader.GetColor().GetText());
    SetSize(reader.GetSize());
    SetBold(reader.GetBold());
    SetItalic(reader.GetItalic());
    SetUnderline(reader.GetUnderline());
    SetDaySpanValue(reader.GetDaySpanValue());
    SetDaySpanExpr(reader.GetDaySpanExpr().GetText());
}

int32_t HDBConditionFormat::Match(HObject* record) {
    // m_built is kept apart from the pointer so that a condition that came back null is not built
    // again for each record. If building throws, the flag stays false and the next call tries
    // again.
    if (!m_built) {
        m_condition = HDBConditionFactory::Require().CreateForConditionFormat(*this);
        m_built = true;
    }
    return m_condition != nullptr && m_condition->Match(record) != 0 ? 1 : 0;
}

// ---- Lists of a format ----

HDBConditionFormats* GetFormatConditions(HObject* format) {
    if (format == nullptr) return nullptr;
    return dynamic_cast<HDBConditionFormats*>(
        GetChildOfClass(format, "Conditions", HDBConditionFormats::kClassTag));
}

HDBConditionFormats* GetOrCreateFormatConditions(HObject* format) {
    auto* list = dynamic_cast<HDBConditionFormats*>(
        GetOrCreateChild(format, "Conditions", HDBConditionFormats::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return list;
}
