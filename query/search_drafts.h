// Search drafts: the conditions a user is composing on the search form, or that one page hands
// to the next, without storing a query. Same shape as a stored query (two groups with an OR
// flag each), kept between requests in a small text file named by a draft key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/record_maps.h"
#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/collection.h"

struct DraftContext;
class HDBSearchConditionParameter;

// One condition: "FID", "Text", "Expr", "DaySpanValue", "DaySpanExpr", all empty when made.
class HDBSearchDraftCondition : public HObject {
public:
    const HValue& GetProperty(const char* name) override;

    // The text form of a value ("ts.", "da.", "tm.", "dt." give typed values, digits a long,
    // other texts a string); an empty or null text clears.
    void SetFID(const char* text) { SetParsed(m_fid, text); }
    void SetText(const char* text) { SetParsed(m_text, text); }
    // A string; an empty or null text clears.
    void SetExpr(const char* text) { SetString(m_expr, text); }
    // A long; 0 clears.
    void SetDaySpanValue(int32_t count);
    void SetDaySpanExpr(const char* text) { SetString(m_daySpanExpr, text); }

    const HValue& FID() const { return m_fid; }
    const HValue& Text() const { return m_text; }
    const HValue& Expr() const { return m_expr; }
    const HValue& DaySpanValue() const { return m_daySpanValue; }
    const HValue& DaySpanExpr() const { return m_daySpanExpr; }

private:
    static void SetParsed(HValue& value, const char* text);
    static void SetString(HValue& value, const char* text);

    HValue m_fid;
    HValue m_text;
    HValue m_expr;
    HValue m_daySpanValue;
    HValue m_daySpanExpr;
};

// One group: its conditions in the order added, owned by the group. Templates walk it as a
// collection (kind 5).
class HDBSearchDraftConditions : public HObject, public HCollection, public HIterator {
public:
    HDBSearchDraftConditions() = default;
    HDBSearchDraftConditions(const HDBSearchDraftConditions&) = delete;
    HDBSearchDraftConditions& operator=(const HDBSearchDraftConditions&) = delete;
    ~HDBSearchDraftConditions() override = default;

    void* QueryKind(int32_t kind) override;
    // HCollection: the count, the walk and emptying; the other operations do nothing.
    int32_t GetCount() override { return static_cast<int32_t>(m_items.size()); }
    bool IsEmpty() override { return m_items.empty(); }
    void RemoveAll() override;
    HIterator* GetIterator() override;
    // HIterator.
    bool HasMore() override { return m_position < m_items.size(); }
    HObject* Next() override;

    HDBSearchDraftCondition* Append();
    size_t Size() const { return m_items.size(); }
    // The conditions in order, for the factory and the file writer.
    template <class Fn>
    void ForEach(Fn fn) const {
        for (const auto& item : m_items) fn(*item);
    }

private:
    std::vector<std::unique_ptr<HDBSearchDraftCondition>> m_items;
    size_t m_position = 0;
};

class HDBSearchDraft : public HObject {
public:
    HDBSearchDraft() = default;
    HDBSearchDraft(const HDBSearchDraft&) = delete;
    HDBSearchDraft& operator=(const HDBSearchDraft&) = delete;
    ~HDBSearchDraft() override = default;

    // "OR", "OR2": 1 when the group's flag is set, else the empty value.
    const HValue& GetProperty(const char* name) override;
    // "Conditions", "Conditions2": the groups.
    HObject* GetObject(const char* name) override;

    // A new empty condition appended to group 1 or 2; null for another group.
    virtual HDBSearchDraftCondition* AddCondition(int32_t group);
    // Empties the group; nothing for another group.
    virtual void ClearGroup(int32_t group);

    int32_t GetOR(int32_t group) const { return group == 1 ? m_or1 : group == 2 ? m_or2 : 0; }
    void SetOR(int32_t group, int32_t value);
    // Null for a group other than 1 and 2.
    HDBSearchDraftConditions* GetGroup(int32_t group);

    // Replaces the content with the search form's groups (at most two); the form's login flag is
    // not kept. A group of more than kMostSearchConditions items raises kInputInvalid (10201) and
    // leaves the draft as it was.
    void SetFromParameter(HDBSearchConditionParameter& form);
    // Replaces the content with the file's; a missing or unreadable file leaves the draft empty,
    // a cut file keeps the whole conditions before the cut. Lines end in LF or CR LF.
    void Load(const char* path);
    // Loads the file of a draft key; a key that fails the key check loads an empty draft and
    // reads no file.
    void LoadKey(const DraftContext& context, const char* keyText);
    // Writes the file of a draft key, whole or not at all. Nothing for an empty key or one that
    // fails the key check; raises 101 when the draft folders cannot be made. Line breaks inside
    // values are written as blanks, so the file loads back as it was saved.
    void Save(const DraftContext& context, const char* keyText);

    // The file's bytes, and the content read back from bytes (the file format in one place).
    std::string Serialize() const;
    void Parse(const std::string& bytes);

private:
    void Clear();

    int32_t m_or1 = 0;
    int32_t m_or2 = 0;
    HDBSearchDraftConditions m_group1;
    HDBSearchDraftConditions m_group2;
    HAnswer m_answer;
};

// The library model's source of search drafts (bulk deletion by draft key): the draft of a
// file, kept in the request's created objects for the rest of the request.
class HDBSearchDraftLoader : public HDBSearchDraftSource {
public:
    // Null when the file holds no condition in either group.
    HObject* LoadSearchDraft(int32_t library, const char* path) override;
};
