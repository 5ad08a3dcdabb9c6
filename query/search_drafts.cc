// Search drafts in memory and in their draft files.
#include "query/search_drafts.h"

#include <cstdlib>
#include <cstring>

#include "model/library_services.h"
#include "model/search_form.h"
#include "objstore/created_objects.h"
#include "query/draft_files.h"
#include "tktools/exceptions.h"

// ---- HDBSearchDraftCondition

const HValue& HDBSearchDraftCondition::GetProperty(const char* name) {
    // An unknown name answers the shared empty value instead of failing, so a misspelt name in a
    // template reads like an unset field.
    if (IsName(name, "FID")) return m_fid;
    if (IsName(name, "Text")) return m_text;
    if (IsName(name, "Expr")) return m_expr;
    if (IsName(name, "DaySpanValue")) return m_daySpanValue;
    if (IsName(name, "DaySpanExpr")) return m_daySpanExpr;
    return HValue::Empty();
}

void HDBSearchDraftCondition::SetDaySpanValue(int32_t count) {
    if (count == 0)
        m_daySpanValue.Clear();
    else
        m_daySpanValue.SetLong(count);
}

void HDBSearchDraftCondition::SetParsed(HValue& value, const char* text) {
    if (text == nullptr || *text == '\0')
        value.Clear();
    else
        value.Parse(text, static_cast<int32_t>(std::strlen(text)));
}

void HDBSearchDraftCondition::SetString(HValue& value, const char* text) {
    if (text == nullptr || *text == '\0')
        value.Clear();
    else
        value.SetString(text);
}

// ---- HDBSearchDraftConditions

void* HDBSearchDraftConditions::QueryKind(int32_t kind) {
    // HCollection is not the first base, so its address can differ from the object's own. The cast
    // picks the right base before the pointer becomes void*; a plain this would hand the caller a
    // wrong address.
    if (kind == kKindCollection) return static_cast<HCollection*>(this);
    return HObject::QueryKind(kind);
}

void HDBSearchDraftConditions::RemoveAll() {
    m_items.clear();
    m_position = 0;
}

// The group is its own iterator with a single cursor, so starting a second walk restarts the first
// one. ForEach does not touch the cursor and can run during a walk.
HIterator* HDBSearchDraftConditions::GetIterator() {
    m_position = 0;
    return this;
}

HObject* HDBSearchDraftConditions::Next() {
    if (m_position >= m_items.size()) return nullptr;
    return m_items[m_position++].get();
}

// The group owns the condition. It sits on the heap behind a unique_ptr, so the pointer stays
// valid while later appends grow the vector, until RemoveAll or the group's end.
HDBSearchDraftCondition* HDBSearchDraftConditions::Append() {
    m_items.push_back(std::make_unique<HDBSearchDraftCondition>());
    return m_items.back().get();
}

// ---- HDBSearchDraft

const HValue& HDBSearchDraft::GetProperty(const char* name) {
    if (IsName(name, "OR")) return m_answer.TrueOrEmpty(m_or1 != 0);
    if (IsName(name, "OR2")) return m_answer.TrueOrEmpty(m_or2 != 0);
    return HValue::Empty();
}

HObject* HDBSearchDraft::GetObject(const char* name) {
    if (IsName(name, "Conditions")) return &m_group1;
    if (IsName(name, "Conditions2")) return &m_group2;
    return nullptr;
}

HDBSearchDraftConditions* HDBSearchDraft::GetGroup(int32_t group) {
    if (group == 1) return &m_group1;
    if (group == 2) return &m_group2;
    return nullptr;
}

HDBSearchDraftCondition* HDBSearchDraft::AddCondition(int32_t group) {
    HDBSearchDraftConditions* conditions = GetGroup(group);
    return conditions != nullptr ? conditions->Append() : nullptr;
}

void HDBSearchDraft::ClearGroup(int32_t group) {
    if (HDBSearchDraftConditions* conditions = GetGroup(group)) conditions->RemoveAll();
}

void HDBSearchDraft::SetOR(int32_t group, int32_t value) {
    if (group == 1) m_or1 = value;
    if (group == 2) m_or2 = value;
}

void HDBSearchDraft::Clear() {
    m_or1 = m_or2 = 0;
    m_group1.RemoveAll();
    m_group2.RemoveAll();
}

void HDBSearchDraft::SetFromParameter(HDBSearchConditionParameter& form) {
    // A level of 0 or less skips both loops, and the draft ends up empty with both flags at 0.
    int32_t groups = form.GetLevel();
    if (groups > 2) groups = 2;
    // Every group's count is checked before the draft changes.
    int32_t counts[2] = {0, 0};
    for (int32_t g = 1; g <= groups; ++g) counts[g - 1] = CheckedConditionCount(form, g);
    Clear();
    for (int32_t g = 1; g <= groups; ++g) {
        SetOR(g, form.GetOR(g));
        for (int32_t i = 0; i < counts[g - 1]; ++i) {
            // g is 1 or 2 here, so AddCondition cannot return null.
            HDBSearchDraftCondition* condition = AddCondition(g);
            condition->SetFID(form.GetFID(g, i));
            condition->SetText(form.GetValue(g, i));
            condition->SetExpr(form.GetExpr(g, i));
            condition->SetDaySpanValue(form.GetDaySpanValue(g, i));
            condition->SetDaySpanExpr(form.GetDaySpanExpr(g, i));
        }
    }
}

namespace {

// Parse looks for this mark just where the line before a condition stands, so a value that is
// itself a lone tab is not taken for the end of a group.
constexpr const char* kGroupEnd = "\t";

// A value's text form on one line: line breaks inside a value become blanks, since the file has
// one value a line.
void AppendLine(std::string& out, const HValue& value) {
    // An undefined value still gives its line, left empty. Parse finds fields by position, so a
    // skipped line would shift the ones after it.
    if (value.GetType() != kValueUndef) {
        const char* text = value.AsString();
        for (const char* p = text; p != nullptr && *p != '\0'; ++p) out += (*p == '\r' || *p == '\n') ? ' ' : *p;
    }
    out += '\n';
}

// One line for the flag, then six for a condition: a blank one, FID, Text, Expr, day-span count
// and day-span expression. A group of two conditions takes 1 + 2 * 6 = 13 lines.
void AppendGroup(std::string& out, int32_t orFlag, const HDBSearchDraftConditions& group) {
    out += orFlag != 0 ? "1\n" : "0\n";
    group.ForEach([&out](const HDBSearchDraftCondition& c) {
        out += '\n';
        AppendLine(out, c.FID());
        AppendLine(out, c.Text());
        AppendLine(out, c.Expr());
        out += std::to_string(c.DaySpanValue().AsInt());
        out += '\n';
        AppendLine(out, c.DaySpanExpr());
    });
}

}  // namespace

std::string HDBSearchDraft::Serialize() const {
    std::string out;
    AppendGroup(out, m_or1, m_group1);
    // With no condition in the second group the file ends after the first, and Parse then leaves
    // group 2 empty with its flag at 0.
    if (m_group2.Size() > 0) {
        out += kGroupEnd;
        out += '\n';
        AppendGroup(out, m_or2, m_group2);
    }
    return out;
}

void HDBSearchDraft::Parse(const std::string& bytes) {
    Clear();
    HDraftLineReader lines(bytes);
    std::string line;
    for (int32_t group = 1; group <= 2; ++group) {
        if (!lines.Next(line)) return;
        // atol gives 0 for a line that does not start with a number, which reads as a flag that is
        // not set.
        SetOR(group, static_cast<int32_t>(std::atol(line.c_str())));
        for (;;) {
            // The line before a condition is written empty and not examined, but for the group end.
            if (!lines.Next(line)) return;
            if (line == kGroupEnd) break;
            // The five fields are read before the condition is appended, so a file cut in the
            // middle of a condition adds no half-filled one.
            std::string fields[5];
            for (std::string& field : fields)
                if (!lines.Next(field)) return;
            HDBSearchDraftCondition* condition = AddCondition(group);
            condition->SetFID(fields[0].c_str());
            condition->SetText(fields[1].c_str());
            condition->SetExpr(fields[2].c_str());
            condition->SetDaySpanValue(static_cast<int32_t>(std::atol(fields[3].c_str())));
            condition->SetDaySpanExpr(fields[4].c_str());
        }
    }
}

void HDBSearchDraft::Load(const char* path) {
    Clear();
    std::string bytes;
    // The draft was emptied first, so a failed read cannot leave the earlier conditions in place.
    if (ReadDraftFileBytes(path, bytes)) Parse(bytes);
}

void HDBSearchDraft::LoadKey(const DraftContext& context, const char* keyText) {
    Clear();
    std::string path;
    if (DraftKeyFilePath(context, keyText, path)) Load(path.c_str());
}

void HDBSearchDraft::Save(const DraftContext& context, const char* keyText) {
    WriteDraftFile(context, keyText, Serialize());
}

HObject* HDBSearchDraftLoader::LoadSearchDraft(int32_t, const char* path) {
    auto draft = std::make_unique<HDBSearchDraft>();
    draft->Load(path);
    // The draft is freed here when it has no conditions. SelectionQuery turns the null into a
    // missing-object error, so an empty draft does not select all records.
    if (draft->GetGroup(1)->Size() == 0 && draft->GetGroup(2)->Size() == 0) return nullptr;
    return HDBLibraryServices::Require().GetCreatedObjects().Add(std::move(draft));
}
