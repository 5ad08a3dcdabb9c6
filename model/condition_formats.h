// Condition formats: the list "Conditions" of a view column format or a form-view field format,
// each entry a condition on one column and the look of a cell whose record meets it, and their
// copies. The lookups of the lists by library, view or form view, and column are in
// model/condition_format_owners.h, above the views.
//
// The condition itself is built by the process's search-condition factory (query/), once per
// object and request. The colour and size texts are stored as sent; the style-sheet writers of
// the record pages and lists must make them safe.
#pragma once

#include <cstdint>
#include <memory>

#include "model/search_condition.h"
#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "tktools/cfxstring.h"

class HDBConditionFormat;

// The reader of the condition-format form, implemented by the page objects over the request
// arguments; an absent argument reads as the empty value or 0. The operations in slot order.
class HDBConditionFormatParameter {
public:
    virtual ~HDBConditionFormatParameter() = default;
    // "Name", trimmed; HServerException 10204 when empty, 10207 when CheckWholeText refuses it,
    // the bare error 13752 when another condition format of the same list has it.
    virtual HString GetName() = 0;
    // "FID": a text is a record-info name, any other value is read as a field id.
    virtual HValue GetFID() = 0;
    // The comparison value, typed by the column's type.
    virtual HValue GetValue() = 0;
    virtual int32_t GetLogin() = 0;         // "LoginUsr"
    virtual HString GetExpr() = 0;          // "Expr"
    virtual HString GetBgColor() = 0;       // "BgColor"
    virtual HString GetColor() = 0;         // "Color"
    virtual int32_t GetSize() = 0;          // "Size"
    virtual int32_t GetBold() = 0;          // "Bold"
    virtual int32_t GetItalic() = 0;        // "Italic"
    virtual int32_t GetUnderline() = 0;     // "Underline"
    virtual int32_t GetDaySpanValue() = 0;  // "DaySpanValue"
    virtual HString GetDaySpanExpr() = 0;   // "DaySpanExpr"
};

// A format's child "Conditions".
class HDBConditionFormats : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBConditionFormats";
    explicit HDBConditionFormats(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The member id when it is a "DBConditionFormat"; null otherwise.
    HDBConditionFormat* GetConditionFormat(int32_t id);
    // A new condition format appended to the list.
    HDBConditionFormat* NewConditionFormat();
    // Empties other, then appends a copy of each of this list's condition formats in order.
    void CopyAllTo(HDBConditionFormats& other);
    // Appends a copy of each of this list's condition formats after other's own.
    void AppendCopiesTo(HDBConditionFormats& other);

protected:
    ~HDBConditionFormats() override = default;
};

class HDBConditionFormat : public HTarget {
public:
    static constexpr const char* kClassTag = "DBConditionFormat";
    explicit HDBConditionFormat(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    const char* GetName() { return HTarget::GetProperty("Name").AsString(); }
    // A long field id or a text record-info name.
    const HValue& GetFID() { return HTarget::GetProperty("FID"); }
    const HValue& GetValue() { return HTarget::GetProperty("Value"); }
    int32_t GetLogin() { return HTarget::GetProperty("Login").AsInt(); }
    // The operator code "Expr" as stored; the factory maps it (an unknown code counts as "CO").
    const char* GetExpr() { return HTarget::GetProperty("Expr").AsString(); }
    const char* GetBgColor() { return HTarget::GetProperty("BgColor").AsString(); }
    const char* GetColor() { return HTarget::GetProperty("Color").AsString(); }
    int32_t GetSize() { return HTarget::GetProperty("Size").AsInt(); }
    int32_t GetBold() { return HTarget::GetProperty("Bold").AsInt(); }
    int32_t GetItalic() { return HTarget::GetProperty("Italic").AsInt(); }
    int32_t GetUnderline() { return HTarget::GetProperty("Underline").AsInt(); }
    int32_t GetDaySpanValue() { return HTarget::GetProperty("DaySpanValue").AsInt(); }
    // The unit code "DaySpanExpr" as stored (an unknown code counts as "DA").
    const char* GetDaySpanExpr() { return HTarget::GetProperty("DaySpanExpr").AsString(); }

    void SetName(const char* name) { HTarget::SetProperty("Name", name); }
    void SetFIDName(const char* name) { HTarget::SetProperty("FID", name); }
    void SetFID(int32_t fid) { HTarget::SetProperty("FID", fid); }
    // The empty value removes "Value".
    void SetValue(const HValue& value) { HTarget::SetProperty("Value", value); }
    // Flags: 1 stored for nonzero, the key removed for 0.
    void SetLogin(int32_t on) { SetFlag("Login", on); }
    void SetExpr(const char* code) { HTarget::SetProperty("Expr", code); }
    void SetBgColor(const char* color) { HTarget::SetProperty("BgColor", color); }
    void SetColor(const char* color) { HTarget::SetProperty("Color", color); }
    void SetSize(int32_t size) { HTarget::SetProperty("Size", size); }
    void SetBold(int32_t on) { SetFlag("Bold", on); }
    void SetItalic(int32_t on) { SetFlag("Italic", on); }
    void SetUnderline(int32_t on) { SetFlag("Underline", on); }
    void SetDaySpanValue(int32_t value) { HTarget::SetProperty("DaySpanValue", value); }
    void SetDaySpanExpr(const char* code) { HTarget::SetProperty("DaySpanExpr", code); }

    // The thirteen settings onto other through its setters (a text "FID" through SetFIDName).
    void CopyTo(HDBConditionFormat& other);
    // The thirteen settings from the form reader (its errors pass through; nothing is set then
    // from that setting on).
    void SetFrom(HDBConditionFormatParameter& reader);
    // 1 when the record meets the condition, else 0. The condition is built on the first call
    // and kept for the life of the object, so settings changed afterwards do not count; one
    // that cannot be built never matches. kNotWired without a factory.
    int32_t Match(HObject* record);

protected:
    ~HDBConditionFormat() override = default;

private:
    void SetFlag(const char* key, int32_t on);
    bool m_built = false;
    std::unique_ptr<HDBSearchCondition> m_condition;
};

struct HDBConditionFormatRegistrars {
    HObjectRegister<HDBConditionFormats> list;
    HObjectRegister<HDBConditionFormat> format;
};

// The format's "Conditions" when it is a "DBConditionFormats"; null for a null format or no list.
HDBConditionFormats* GetFormatConditions(HObject* format);
// The same, made when missing (HServerException 502 when it cannot be made).
HDBConditionFormats* GetOrCreateFormatConditions(HObject* format);
