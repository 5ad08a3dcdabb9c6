// Names of templates: paths to values and objects, template variables in the sub-call scope
// and the argument store, object variables, scopes, operands, arguments and template paths.
#include <cstring>
#include <string>
#include <strings.h>

#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/record.h"
#include "objstore/target.h"
#include "script/reference_map.h"
#include "script/script.h"
#include "server/cgi_args.h"
#include "server/server.h"
#include "server/system.h"
#include "tktools/collection.h"
#include "tktools/date_time_parts.h"
#include "tktools/exceptions.h"

namespace {

// Turns the names written in templates into values and objects. A variable can live in the scope
// of the running sub call, in the argument store or, for objects, in the reference map; a declared
// local hides the other two, and the setters keep a name from standing in both of those. GetValue
// and ResolveObjectPath find the head of a dotted path with ResolveHead and then walk it part by
// part through GetChildObject. Operands, arguments and names inside text are all read through
// GetValue. Lookups return pointers into the stores, so a value is copied before further calls use
// it.
HValue PointerValue(HObject* object) {
    HValue v;
    v.SetPointer(object);
    return v;
}

}  // namespace

// ---- scopes

HScriptScope::~HScriptScope() {
    for (HScriptScopeRegistry* list : {m_stack, m_free}) {
        while (list) {
            HScriptScopeRegistry* next = list->m_next;
            delete list;
            list = next;
        }
    }
}

// Takes a scope from the free list when there is one. Pop leaves the old values in place, so they
// must be cleared here or a new call would see the locals of an earlier one.
void HScriptScope::Push(int32_t kind, const void* owner) {
    HScriptScopeRegistry* scope = m_free;
    if (scope) m_free = scope->m_next;
    else scope = new HScriptScopeRegistry();
    scope->m_values.RemoveAll();
    scope->m_kind = kind;
    scope->m_owner = owner;
    scope->m_next = m_stack;
    m_stack = scope;
}

// Acts only when the top scope has the same kind and owner as the matching Push, so scopes must be
// popped in reverse order; a call that does not match changes nothing.
void HScriptScope::Pop(int32_t kind, const void* owner) {
    HScriptScopeRegistry* scope = m_stack;
    if (!scope || scope->m_kind != kind || scope->m_owner != owner) return;
    m_stack = scope->m_next;
    scope->m_next = m_free;
    m_free = scope;
}

// ---- variables

const HValue* HScript::GetTemplateVariable(const char* name) {
    // A local that holds an object ends the search with null instead of falling through: with such
    // a local x and an argument x=5, the caller gets null, not 5. The pointer refers to the stored
    // entry and may go stale once arguments are added.
    if (HScriptScopeRegistry* scope = m_scope.SubCallScope()) {
        if (auto* node = scope->m_values.FindNode(name))
            return node->value.GetType() == kValuePointer ? nullptr : &node->value;
    }
    return Args().FindValue(name);
}

// Inside a sub call only a declared name is written to the scope; any other name changes the
// argument store and outlives the call. Undef removes a stored argument, and the object of the
// same name is dropped in either case.
void HScript::SetTemplateVariable(const char* name, const HValue& value) {
    if (HScriptScopeRegistry* scope = m_scope.SubCallScope()) {
        if (auto* node = scope->m_values.FindNode(name)) {
            node->value = value;
            return;
        }
    }
    if (value.GetType() == kValueUndef) {
        Args().Remove(name);
    } else {
        HProperty* entry = Args().FindByName(name);
        if (!entry) entry = &Args().Add(name);
        entry->SetValue(value);
    }
    GetReferenceMap().Remove(name);
}

// A local is cleared but stays declared, so it goes on hiding the argument of that name.
void HScript::RemoveTemplateVariable(const char* name) {
    if (HScriptScopeRegistry* scope = m_scope.Innermost()) {
        if (auto* node = scope->m_values.FindNode(name)) {
            node->value.Clear();
            return;
        }
    }
    Args().Remove(name);
    GetReferenceMap().Remove(name);
}

HObject* HScript::GetObjectVariable(const char* name) {
    if (HScriptScopeRegistry* scope = m_scope.SubCallScope()) {
        if (auto* node = scope->m_values.FindNode(name))
            return static_cast<HObject*>(node->value.GetPointer());
    }
    return GetReferenceMap().Lookup(name);
}

// The argument of the same name goes even when object is null, so no old value shows up in place
// of the object.
void HScript::SetObjectVariable(const char* name, HObject* object) {
    if (HScriptScopeRegistry* scope = m_scope.SubCallScope()) {
        if (auto* node = scope->m_values.FindNode(name)) {
            node->value.SetPointer(object);
            return;
        }
    }
    if (object) {
        GetReferenceMap().GetOrAdd(name) = object;
        Args().Remove(name);
    } else {
        GetReferenceMap().Remove(name);
        Args().Remove(name);
    }
}

int32_t HScript::DeclareLocalVariable(const char* name, const HValue& value) {
    HScriptScopeRegistry* scope = m_scope.SubCallScope();
    if (!scope) return 0;
    scope->m_values.SetAt(name, value);
    return 1;
}

int32_t HScript::DeclareLocalObject(const char* name, HObject* object) {
    HScriptScopeRegistry* scope = m_scope.SubCallScope();
    if (!scope) return 0;
    HValue v;
    v.SetPointer(object);
    scope->m_values.SetAt(name, v);
    return 1;
}

// Works on the innermost scope of whatever kind, where the other two Declare methods ask for a
// sub-call scope. The entry holds an empty value, so the name counts as declared.
int32_t HScript::DeclareEmptyLocal(const char* name) {
    HScriptScopeRegistry* scope = m_scope.Innermost();
    if (!scope) return 0;
    scope->m_values.SetAt(name, HValue::Empty());
    return 1;
}

void HScript::SetCounterVariable(const char* name, int32_t value) {
    if (HScriptScopeRegistry* scope = m_scope.SubCallScope()) {
        if (auto* node = scope->m_values.FindNode(name)) {
            node->value.SetLong(value);
            return;
        }
    }
    HProperty* entry = Args().FindByName(name);
    if (!entry) entry = &Args().Add(name);
    entry->GetValue().SetLong(value);
    GetReferenceMap().Remove(name);
}

// ---- paths

namespace {

// Names that begin with "_" are the objects' internal properties: never readable from a
// template, whether written out or reached through a variable that holds the name.
bool IsInternalName(const char* name) { return name && name[0] == '_'; }

}  // namespace

// The system object and the objects it holds come before variables, so an object variable cannot
// take over one of their names.
HObject* HScript::ResolveHead(const char* head) {
    if (::strcasecmp(head, "System") == 0) return m_system;
    if (m_system)
        if (HObject* named = m_system->GetObject(head)) return named;
    return GetObjectVariable(head);
}

HValue HScript::GetSystemProperty(const char* name) {
    if (!m_system || !*name || IsInternalName(name)) return HValue();
    return m_system->GetProperty(name);
}

// A part that starts with $ takes its key from a variable: for $list.$n with n = 42, a collection
// is asked for ID 42, and a miss there is final. Other keys go to a map if the object is one, else
// their text is used as a child name.
HObject* HScript::GetChildObject(HObject* object, const char* name) {
    if (!object || !*name) return nullptr;
    if (name[0] == '$') {
        const HValue* found = GetTemplateVariable(name + 1);
        if (!found || found->IsEmpty()) return nullptr;
        HValue key = *found;
        if (key.GetType() == kValueLong)
            if (HCollection* collection = AsCollection(object)) return collection->GetByID(key.AsInt());
        if (HCalendar* map = AsDWordMap(object)) return map->Get(key);
        HString text(key.AsString());
        if (text.IsEmpty() || IsInternalName(text.GetText())) return nullptr;
        return GetChildObject(object, text.GetText());
    }
    // The object's own children win; a target's relation of that name is the second choice.
    if (HObject* child = object->GetObject(name)) return child;
    if (HTarget* target = AsTarget(object)) return target->GetRelation(name);
    return nullptr;
}

// The value read with a key held by a variable: a long indexes a vector or names a field of a
// record, anything else names a property. Internal names read as empty.
HValue HScript::GetKeyedValue(HObject* object, const HValue& key) {
    // A long key on an object that is neither vector nor record falls through and is used as a
    // property name in its text form.
    if (key.GetType() == kValueLong) {
        if (HVector* vector = AsVector(object)) return vector->GetAt(key.AsInt());
        if (HRecord* record = AsRecord(object)) return record->GetValue(key.AsInt());
    }
    HString text(key.AsString());
    if (text.IsEmpty() || IsInternalName(text.GetText())) return HValue();
    return object->GetProperty(text.GetText());
}

// The built-in names of vectors and collections are tested before properties, so a property called
// count on such an object cannot be read by that name.
HValue HScript::GetLeafValue(HObject* object, const char* name) {
    if (IsInternalName(name)) return HValue();
    if (HVector* vector = AsVector(object)) {
        if (::strcasecmp(name, "count") == 0) return LongValue(vector->GetCount());
        if (::strcasecmp(name, "isempty") == 0) return LongValue(vector->IsEmpty() ? 1 : 0);
        if (::strcasecmp(name, "head") == 0) return vector->GetAt(0);
    }
    if (HCollection* collection = AsCollection(object)) {
        if (::strcasecmp(name, "count") == 0) return LongValue(collection->GetCount());
        if (::strcasecmp(name, "isempty") == 0) return LongValue(collection->IsEmpty() ? 1 : 0);
        bool head = ::strcasecmp(name, "head") == 0;
        // Gives the ID of the first or last object, not the object itself; an empty collection
        // gives an empty value.
        if (head || ::strcasecmp(name, "tail") == 0) {
            HObject* end = head ? collection->GetHead() : collection->GetTail();
            return end ? LongValue(static_cast<int32_t>(end->GetID())) : HValue();
        }
    }
    if (name[0] == '$') {
        const HValue* key = GetTemplateVariable(name + 1);
        if (!key || key->IsEmpty()) return HValue();
        HValue copy = *key;
        return GetKeyedValue(object, copy);
    }
    // An ID of 0 counts as none, and a property named id is read instead.
    if (::strcasecmp(name, "id") == 0 && object->GetID() != 0) return LongValue(static_cast<int32_t>(object->GetID()));
    return object->GetProperty(name);
}

// Handles a part that is no child object: in $a.b.c, when a has no child b, the property b of a is
// read and c is then taken from that value.
HValue HScript::GetPropertyValueProperty(HObject* object, const char* name, const char* part, int32_t* found) {
    HValue value;
    if (name[0] == '$') {
        const HValue* key = GetTemplateVariable(name + 1);
        if (!key) return HValue();
        HValue copy = *key;
        value = GetKeyedValue(object, copy);
    } else if (!IsInternalName(name)) {
        value = object->GetProperty(name);
    }
    return GetValueProperty(value, part, found);
}

// For the rest b.c.d the loop steps to child b, then to child c, and reads d as a leaf. The first
// part without a child object ends the walk, and everything behind its dot goes to
// GetValueProperty.
HValue HScript::GetPathValue(HObject* object, const char* rest, int32_t* found) {
    for (;;) {
        const char* dot = std::strchr(rest, '.');
        if (!dot) return GetLeafValue(object, rest);
        HString part(rest, static_cast<int32_t>(dot - rest));
        HObject* child = GetChildObject(object, part.GetText());
        if (!child) return GetPropertyValueProperty(object, part.GetText(), dot + 1, found);
        object = child;
        rest = dot + 1;
    }
}

bool HScript::HoldsLocal(const char* name) {
    HScriptScopeRegistry* scope = m_scope.SubCallScope();
    return scope && scope->m_values.FindNode(name);
}

// An object found for the head settles the path, even if the result is empty. Otherwise the order
// is system property, variable under the full dotted name, then a property of the head's value; a
// local skips the first step and so can hide a system property. This method sets found to 1 for
// variables and composed arguments, not for system properties.
HValue HScript::GetValue(const char* path, int32_t* found) {
    if (found) *found = 0;
    if (!path || !*path) return HValue();
    const char* dot = std::strchr(path, '.');
    if (dot) {
        HString head(path, static_cast<int32_t>(dot - path));
        const char* rest = dot + 1;
        if (HObject* object = ResolveHead(head.GetText())) return GetPathValue(object, rest, found);
        // What the system object answers cannot be forged by a request argument of its name.
        if (!HoldsLocal(head.GetText())) {
            HValue own = GetSystemProperty(head.GetText());
            if (!own.IsEmpty()) return *rest ? GetValueProperty(own, rest, found) : HValue();
        }
        // Request arguments may have dotted names.
        if (const HValue* v = GetTemplateVariable(path)) {
            if (found) *found = 1;
            return *v;
        }
        if (!*rest) return HValue();
        if (const HValue* v = GetTemplateVariable(head.GetText())) {
            HValue copy = *v;
            return GetValueProperty(copy, rest, found);
        }
        return GetValueProperty(GetSystemProperty(head.GetText()), rest, found);
    }
    if (!HoldsLocal(path)) {
        HValue own = GetSystemProperty(path);
        if (!own.IsEmpty()) return own;
    }
    if (const HValue* v = GetTemplateVariable(path)) {
        if (found) *found = 1;
        return *v;
    }
    HValue composed;
    if (ComposeArgumentValue(path, composed)) {
        if (found) *found = 1;
        return composed;
    }
    // Matters for a local that holds an object: it skipped the first system lookup and reads as
    // null above.
    return GetSystemProperty(path);
}

HValue HScript::GetVariablePart(const char* name, const char* part) {
    std::string full = std::string(name) + "." + part;
    const HValue* v = GetTemplateVariable(full.c_str());
    return v ? *v : HValue();
}

// The fallback also replaces a value of another type, so text is not converted to a number here.
int32_t HScript::GetVariablePartInt(const char* name, const char* part, int32_t fallback) {
    HValue v = GetVariablePart(name, part);
    return v.GetType() == kValueLong ? v.AsInt() : fallback;
}

bool HScript::HasVariableStartingWith(std::string_view stem) {
    if (HScriptScopeRegistry* scope = m_scope.SubCallScope()) {
        for (auto* node = scope->m_values.GetStartPosition(); node; node = node->next)
            if (StrCompareNoCaseN(node->key.GetText(), stem.data(), static_cast<int32_t>(stem.size())) == 0)
                return true;
    }
    return Args().HasNameStartingWith(stem);
}

bool HScript::ComposeArgumentValue(const char* name, HValue& out) {
    std::string base(name);
    // Most names asked for here have no parts: one look for "name." before the lookups of each
    // part (three per name, a twentieth of a list page's instructions).
    if (!HasVariableStartingWith(base + ".")) return false;
    if (GetTemplateVariable((base + ".x").c_str())) {
        // An image button sends name.x and name.y: the button counts as pressed.
        out.SetLong(1);
        // With btn.x=12 and btn.y=7 sent, btn becomes 1; storing it lets the next read find btn
        // directly.
        SetTemplateVariable(name, out);
        return true;
    }
    if (!ComposeDateTimeParts([&](const char* part) { return GetTemplateVariable((base + "." + part).c_str()); }, out))
        return false;
    // Goes straight to the argument store, so a sub-call local of that name is not changed.
    HProperty* entry = Args().FindByName(name);
    if (!entry) entry = &Args().Add(name);
    entry->SetValue(out);
    return true;
}

// Follows objects only and returns null at the first part that has none; unlike GetValue it does
// not fall back to properties. A length of -1 takes the text up to its end.
HObject* HScript::ResolveObjectPath(const char* path) {
    if (!path || !*path) return nullptr;
    const char* dot = std::strchr(path, '.');
    HString head(path, dot ? static_cast<int32_t>(dot - path) : -1);
    HObject* object = ResolveHead(head.GetText());
    while (object && dot) {
        const char* next = std::strchr(dot + 1, '.');
        HString part(dot + 1, next ? static_cast<int32_t>(next - dot - 1) : -1);
        object = GetChildObject(object, part.GetText());
        dot = next;
    }
    return object;
}

// ---- operands and arguments

HValue HScript::EvaluateOperand(const HString& token, int32_t* found) {
    if (token.GetAt(0) == '$') return GetValue(token.GetText() + 1, found);
    if (found) *found = 1;
    HValue v;
    v.Parse(token.GetText(), token.GetLength());
    return v;
}

// A plain path gives its value or, if that is empty, its object as a pointer; a token without $ is
// parsed as a literal. Everything else becomes a string with its names expanded, so an unresolved
// path arrives as text and not as undef.
HValue HScript::EvaluateArgument(const HString& token) {
    if (token.GetAt(0) == '$') {
        HValue v = GetValue(token.GetText() + 1);
        if (!v.IsEmpty()) return v;
        if (HObject* object = ResolveObjectPath(token.GetText() + 1)) return PointerValue(object);
    } else if (token.Find('$') < 0) {
        HValue v;
        v.Parse(token.GetText(), token.GetLength());
        return v;
    }
    HValue v;
    v.SetString(ExpandNames(token.GetText(), token.GetLength()));
    return v;
}

HString HScript::ExpandNames(const char* text, int32_t length) {
    HString out;
    for (int32_t i = 0; i < length;) {
        if (text[i] == '$' && i + 1 < length &&
            (IsAsciiLetter(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
            int32_t consumed = 0;
            int32_t n = ScanTemplateName(text + i + 1, length - i - 1, i > 0 && text[i - 1] == '.', &consumed);
            HString name(text + i + 1, n);
            out.Append(GetValue(name.GetText()).AsString());
            // Skips the $, the n bytes of the name and what the scanner consumed besides: with n =
            // 2 and consumed 0, i moves on by 3.
            i += 1 + n + consumed;
            continue;
        }
        // A Shift-JIS lead byte is copied with the byte after it, so the second half is not
        // examined as the start of a name; at the end of the text it is copied alone.
        int32_t step = (IsSjisLeadByte(text[i]) && i + 1 < length) ? 2 : 1;
        out.Append(text + i, step);
        i += step;
    }
    return out;
}

// The name is checked before out is touched, so a refused name leaves out as it was. No separators
// are added between the three pieces; the directory and the folder must bring their own.
bool HScript::GetTemplatePath(const char* name, HString& out) {
    if (!IsTemplateFileName(name)) return false;
    out.Assign(m_server ? m_server->GetProgramDirectory().c_str() : "");
    out.Append(m_server ? m_server->GetTemplateFolder() : "");
    out.Append(name);
    return true;
}

// Names below the template folder: components separated by "/", none empty, none "." or "..",
// no backslash and no drive colon, so the path can never leave the folder.
bool HScript::IsTemplateFileName(const char* name) {
    if (!name || !*name) return false;
    int32_t componentLength = 0;
    bool dotsOnly = true;
    for (const char* p = name;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\0') {
            // The end of the text closes a component just as a slash does, so /a, a//b and a/ each
            // fail on a length of 0.
            if (componentLength == 0 || dotsOnly) return false;
            if (c == '\0') break;
            componentLength = 0;
            dotsOnly = true;
            continue;
        }
        if (c == '\\' || c == ':' || c < 0x20) return false;
        // The second byte of a Shift-JIS character can equal a backslash, so the pair is stepped
        // over together. The test of p[1] keeps the loop from running past the terminator.
        if (IsSjisLeadByte(*p) && p[1]) {
            ++p;
            componentLength += 2;
            dotsOnly = false;
            continue;
        }
        ++componentLength;
        if (c != '.') dotsOnly = false;
    }
    // Stricter than the component test: two dots in a row are refused inside a longer name too, as
    // in a..b.
    return std::strstr(name, "..") == nullptr;
}
