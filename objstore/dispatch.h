// How a template-visible object answers by name: one name comparison, static tables from a
// property (read or set), child-object or method name to a member function, and one place for
// the answer.
//
// An object declares its rows as static arrays in the order the system lists its names and
// looks a name up with FindRow; the first row whose name matches wins. Names are compared with
// ASCII letters folded (IsName), never with the locale, so "getvalue" finds "GetValue". Table
// names are ASCII, so a Shift_JIS name never matches one.
//
//     const HValue& HFoo::GetProperty(const char* name) {
//         static constexpr HPropertyRow<HFoo> kRows[] = {{"Name", &HFoo::NameProperty}, ...};
//         if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
//         return HObject::GetProperty(name);
//     }
//
// The answer: HObject returns const HValue&, which must outlive the call. Each object that
// computes its answers keeps one HAnswer member and returns through it; the caller copies the
// value before asking the same object again. No answer lives in a static.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tktools/value.h"

class HArgs;
class HObject;

// True when name equals literal with ASCII letters folded; a null name equals nothing.
bool IsName(const char* name, const char* literal);

template <class Fn>
struct HNamedRow {
    const char* name;
    Fn fn;
};

// A property getter, a property setter, a child-object getter and a method, as member
// functions of T.
template <class T>
using HPropertyRow = HNamedRow<const HValue& (T::*)()>;
template <class T>
using HSetterRow = HNamedRow<void (T::*)(const HValue&)>;
template <class T>
using HObjectRow = HNamedRow<HObject* (T::*)()>;
template <class T>
using HMethodRow = HNamedRow<const HValue& (T::*)(HArgs&)>;

// The name of a row written as an X-macro entry (name, member, ...): a class that keeps its rows
// in such a list answers the list of its names with it, for the tests that hold them against the
// templates.
#define ROW_NAME(name, ...) name,

// The first row that names name, or null (also for a null name).
template <class Fn, size_t N>
const HNamedRow<Fn>* FindRow(const HNamedRow<Fn> (&rows)[N], const char* name) {
    if (name == nullptr) return nullptr;
    // A template resolves each name through several tables of tens of rows: rows whose first
    // byte differs from the name's by more than the letter case bit are passed over here, and
    // IsName decides the rest.
    const auto first = static_cast<unsigned char>(*name);
    for (const HNamedRow<Fn>& row : rows)
        if (((first ^ static_cast<unsigned char>(*row.name)) & ~0x20u) == 0 && IsName(name, row.name)) return &row;
    return nullptr;
}

// The position of the row that names name, or -1.
template <class Fn, size_t N>
int32_t FindRowIndex(const HNamedRow<Fn> (&rows)[N], const char* name) {
    const HNamedRow<Fn>* row = FindRow(rows, name);
    return row == nullptr ? -1 : static_cast<int32_t>(row - rows);
}

// The value an object answers with; valid until the object answers again.
class HAnswer {
public:
    const HValue& operator()(int32_t value) {
        m_value.SetLong(value);
        return m_value;
    }
    const HValue& operator()(const char* text) {
        m_value.SetString(text != nullptr ? text : "");
        return m_value;
    }
    const HValue& operator()(const HValue& value) {
        m_value = value;
        return m_value;
    }
    // 1 when on, the empty value otherwise: the templates' true and false.
    const HValue& TrueOrEmpty(bool on) { return on ? (*this)(1) : HValue::Empty(); }
    HValue& Value() { return m_value; }

private:
    HValue m_value;
};
