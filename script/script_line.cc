// Statement lines: the form of each statement, checked when the line is parsed, and what it
// does when it runs; calls of object methods and subs with their argument lists.
#include <memory>
#include <vector>
#include <strings.h>

#include "objstore/object.h"
#include "script/script.h"
#include "script/script_syntax.h"
#include "script/script_eval.h"
#include "server/cgi_args.h"
#include "tktools/exceptions.h"

namespace {

// Gives each template statement its form when the line is built and its effect when it runs. The
// first token picks one of these codes and decides which later tokens are checked, so the Execute
// methods read m_tokens at fixed indexes. Values come through EvaluateRightSide and objects
// through FindObjectSource; both can turn to CallPath, which runs an object's method or a sub.
// Results go back into variables or objects through HScript, and Run hands its caller a kRun code
// that says how to proceed.
enum ScriptStatementCode : int32_t {
    kStatementEmpty = 0,
    kStatementAssign = 1,
    kStatementSet = 2,
    kStatementInit = 3,
    kStatementToggle = 4,
    kStatementInc = 5,
    kStatementOptions = 6,
    kStatementView = 7,
    kStatementCall = 8,
    kStatementExit = 9,
    kStatementContinue = 10,
    kStatementAbort = 11,
    kStatementSortArguments = 12,
    kStatementSortCheck = 13,
    kStatementSortSearchTest = 14,
    kStatementVar = 15,
    kStatementVarSet = 16,
};

bool IsPath(const HString& token) { return token.GetAt(0) == '$'; }
// The value side of set and var set: a $path or the word null.
bool IsObjectSource(const HString& token) { return IsPath(token) || Keyword(token, "null"); }

// Splits $a.b.c at its last dot into the object path a.b and the member c; false when the
// token has no dot after its first byte or ends with one.
bool SplitObjectPath(const HString& token, HString& object, HString& member) {
    // In $a.b.c the last dot is at 4: three bytes from index 1 give a.b, and index 5 starts c. A
    // dot at 1, as in $.x, would leave the object path empty.
    int32_t dot = token.ReverseFind('.');
    if (dot <= 1 || dot == token.GetLength() - 1) return false;
    object.Assign(token.GetText() + 1, dot - 1);
    member.Assign(token.GetText() + dot + 1);
    return true;
}

// Checks just the tokens a statement depends on. An index past the last token is expected to read
// as an empty token, which is how a line that is too short fails its test.
int32_t ClassifyStatement(const HScriptTokens& t) {
    const HString& w = t[0];
    if (w.IsEmpty()) return kStatementEmpty;
    if (IsPath(w)) return kStatementAssign;
    struct Form {
        const char* word;
        int32_t code;
    };
    static const Form forms[] = {
        {"set", kStatementSet},       {"init", kStatementInit},         {"toggle", kStatementToggle},
        {"inc", kStatementInc},       {"options", kStatementOptions},   {"view", kStatementView},
        {"call", kStatementCall},     {"exit", kStatementExit},         {"continue", kStatementContinue},
        {"abort", kStatementAbort},   {"sortarguments", kStatementSortArguments},
        {"sortcheck", kStatementSortCheck}, {"sortsearchtest", kStatementSortSearchTest}, {"var", kStatementVar},
    };
    int32_t code = -1;
    for (const Form& f : forms)
        if (Keyword(w, f.word)) code = f.code;
    bool ok = true;
    switch (code) {
        case kStatementSet: ok = IsPath(t[1]) && t[2].Compare("=") == 0 && IsObjectSource(t[3]); break;
        case kStatementInit: ok = IsPath(t[1]) && t[2].Compare("=") == 0 && !t[3].IsEmpty(); break;
        case kStatementToggle: ok = IsPath(t[1]) && !t[2].IsEmpty(); break;
        case kStatementInc: ok = IsPath(t[1]); break;
        case kStatementOptions:
        case kStatementView:
        case kStatementCall: ok = !t[1].IsEmpty(); break;
        case kStatementVar:
            // The extra word moves everything one place: in var set $x = $y the target is token 2
            // and the source token 4, the indexes ExecuteVarSet reads.
            if (Keyword(t[1], "set")) {
                code = kStatementVarSet;
                ok = IsPath(t[2]) && t[3].Compare("=") == 0 && IsObjectSource(t[4]);
            } else {
                ok = IsPath(t[1]);
            }
            break;
        case -1: ok = false; break;
        default: break;
    }
    if (!ok) SyntaxError();
    return code;
}

}  // namespace

// Classification reads the caller's list, so it must come before the swap takes the tokens away.
HScriptLine::HScriptLine(HScriptTokens& tokens) {
    m_code = ClassifyStatement(tokens);
    m_tokens.Swap(tokens);
}

void HScriptLine::BuildArgs(HArgs& args, int32_t first) {
    HScript& script = GetScript();
    for (int32_t i = first; i < m_tokens.GetCount(); ++i) args.Add(script.EvaluateArgument(m_tokens[i]));
}

int32_t HScriptLine::CallSub(HScriptSub* sub, int32_t first) {
    HArgs args;
    BuildArgs(args, first);
    return sub->Invoke(args);
}

// Splits the token into object and method; a token without dots names a sub. A call that finds no
// target gives an empty value instead of an error, and so does a sub, whose run code is dropped.
HValue HScriptLine::CallPath(const HString& token, int32_t first) {
    HScript& script = GetScript();
    HString objectPath, member;
    if (SplitObjectPath(token, objectPath, member)) {
        HObject* object = script.ResolveObjectPath(objectPath.GetText());
        if (!object || member.IsEmpty()) return HValue();
        return CallObjectMethod(object, member.GetText(), first);
    }
    if (token.Find('.', 1) >= 0) return HValue();
    const char* name = token.GetText() + 1;
    HScriptSubMap& subs = GetScriptSubMap();
    if (HScriptSub* sub = subs.Lookup(name)) {
        CallSub(sub, first);
    } else if (const HProperty* variable = GetScript().Args().FindByName(name)) {
        // No sub has the name itself, so the argument's value is tried as one: with x holding
        // show, $x 1 runs the sub show with 1.
        HString target(variable->GetValue().AsString());
        if (HScriptSub* named = subs.Lookup(target.GetText())) CallSub(named, first);
    }
    return HValue();
}

// Exit, continue and abort do nothing but return their code. An abort inside a sub gets out
// through the call statement but not through the $name form, because ExecuteAssignment returns
// kRunGoOn on every path.
int32_t HScriptLine::Run() {
    switch (m_code) {
        case kStatementAssign: return ExecuteAssignment();
        case kStatementSet: ExecuteSet(); return kRunGoOn;
        case kStatementInit: ExecuteInit(); return kRunGoOn;
        case kStatementToggle: ExecuteToggle(); return kRunGoOn;
        case kStatementInc: ExecuteInc(); return kRunGoOn;
        case kStatementOptions: ExecuteOptions(); return kRunGoOn;
        case kStatementView: ExecuteView(); return kRunGoOn;
        case kStatementCall: return ExecuteCall();
        case kStatementExit: return kRunExit;
        case kStatementContinue: return kRunContinue;
        case kStatementAbort: return kRunAbort;
        case kStatementSortArguments: GetScript().Args().Sort(); return kRunGoOn;
        case kStatementVar: ExecuteVar(); return kRunGoOn;
        case kStatementVarSet: ExecuteVarSet(); return kRunGoOn;
        default: return kRunGoOn;
    }
}

// The value of the right side from the token at index from: one operand (or a method call
// without arguments), a sum when a lone sign stood in the line, else a method call with
// arguments. present is false for "nothing".
HValue HScriptLine::EvaluateRightSide(int32_t from, bool& present) {
    HScript& script = GetScript();
    present = true;
    const HString& token = m_tokens[from];
    if (m_tokens.GetCount() == from + 1) {
        HValue v = script.EvaluateOperand(token);
        // $a.b is read as a value first, and the method b is called when that read is empty. The
        // index behind the last token means no arguments.
        if (v.IsEmpty() && token.Find('.') >= 0) v = CallPath(token, from + 1);
        return v;
    }
    if (m_tokens.HasSign()) {
        HEvalItems sum(1, 0);
        int32_t position = from;
        try {
            sum.Parse(m_tokens, position);
        } catch (const HToolsException& e) {
            // A sum that cannot be parsed counts as nothing, which makes an assignment remove its
            // target; other errors go on to the caller.
            if (e.GetCode() != ToInt(HErrorCode::kTemplateSyntax)) throw;
            present = false;
            return HValue();
        }
        HValue v;
        v.SetLong(sum.GetInt());
        return v;
    }
    if (token.Find('.') >= 0) return CallPath(token, from + 1);
    present = false;
    return HValue();
}

int32_t HScriptLine::ExecuteAssignment() {
    HScript& script = GetScript();
    if (m_tokens[1].CompareNoCase("=") != 0 || m_tokens.GetCount() < 3) {
        CallPath(m_tokens[0], 1);
        return kRunGoOn;
    }
    bool present = false;
    // Evaluated before the target's object is looked up, so the path is resolved against the state
    // that a call on the right has left behind.
    HValue value = EvaluateRightSide(2, present);
    const HString& target = m_tokens[0];
    HString objectPath, member;
    if (SplitObjectPath(target, objectPath, member)) {
        HObject* object = script.ResolveObjectPath(objectPath.GetText());
        if (!object || member.IsEmpty() || member.GetAt(0) == '$') return kRunGoOn;
        // Object pointers are not stored as properties: a pointer, an empty value or nothing
        // removes the property.
        if (present && !value.IsEmpty() && value.GetType() != kValuePointer)
            object->SetProperty(member.GetText(), value);
        else
            object->RemoveProperty(member.GetText());
        return kRunGoOn;
    }
    if (present && value.GetType() != kValueUndef)
        script.SetTemplateVariable(target.GetText() + 1, value);
    else
        script.RemoveTemplateVariable(target.GetText() + 1);
    return kRunGoOn;
}

void HScriptLine::ExecuteSet() {
    HScript& script = GetScript();
    const HString& target = m_tokens[1];
    HString parentPath, child;
    HObject* parent = nullptr;
    bool dotted = SplitObjectPath(target, parentPath, child);
    if (dotted) {
        parent = script.ResolveObjectPath(parentPath.GetText());
        if (!parent || child.IsEmpty() || child.GetAt(0) == '$') return;
    }
    HObject* object = Keyword(m_tokens[3], "null") ? nullptr : FindObjectSource(3);
    // A source that yields no object acts like null, so the old child or variable is removed, not
    // kept.
    if (!object) {
        if (dotted) parent->RemoveObject(child.GetText());
        else script.RemoveObjectVariable(target.GetText() + 1);
        return;
    }
    if (dotted) {
        if (!AsRelation(object)) parent->SetObject(child.GetText(), object);
    } else {
        script.SetObjectVariable(target.GetText() + 1, object);
    }
}

// An unknown name written out throws, while one taken from a variable is passed over. Of the sub's
// run codes only abort goes on to the caller; the others become kRunGoOn.
int32_t HScriptLine::ExecuteCall() {
    HScript& script = GetScript();
    const HString& word = m_tokens[1];
    HString name = word.GetAt(0) == '$' ? HString(script.GetValue(word.GetText() + 1).AsString()) : word;
    if (HScriptSub* sub = GetScriptSubMap().Lookup(name.GetText()))
        return CallSub(sub, 2) == kRunAbort ? kRunAbort : kRunGoOn;
    if (word.GetAt(0) != '$') throw HServerException(HErrorCode::kSubNotDefined);
    return kRunGoOn;
}

// The object named by the source token: with nothing after it, the object of its path; else (or
// when that names none) the object that the call of the token returns.
HObject* HScriptLine::FindObjectSource(int32_t index) {
    HScript& script = GetScript();
    const HString& source = m_tokens[index];
    HObject* object = nullptr;
    if (m_tokens.GetCount() == index + 1) object = script.ResolveObjectPath(source.GetText() + 1);
    // The pointer is cast unchecked: a method used as an object source has to return an HObject.
    if (!object) object = static_cast<HObject*>(CallPath(source, index + 1).GetPointer());
    return object;
}

// Supplies a default: with init $n = 1, an n of 3 stays 3. A value composed from parts also counts
// as present, and ComposeArgumentValue has by then stored it.
void HScriptLine::ExecuteInit() {
    HScript& script = GetScript();
    const char* name = m_tokens[1].GetText() + 1;
    const HValue* current = script.GetTemplateVariable(name);
    if (current && current->GetType() != kValueUndef) return;
    HValue composed;
    if (script.ComposeArgumentValue(name, composed)) return;
    script.SetTemplateVariable(name, script.EvaluateOperand(m_tokens[3]));
}

// With candidates a b c, a becomes b, b becomes c, and c or an unlisted value becomes a; an unset
// variable takes a. The parse check on token 2 guarantees a first candidate.
void HScriptLine::ExecuteToggle() {
    HScript& script = GetScript();
    const char* name = m_tokens[1].GetText() + 1;
    std::vector<HValue> candidates;
    // Comes before the lookup because evaluating an argument may add entries to the store and move
    // the one that found points to.
    for (int32_t i = 2; i < m_tokens.GetCount(); ++i) candidates.push_back(script.EvaluateArgument(m_tokens[i]));
    const HValue* found = script.GetTemplateVariable(name);
    if (!found) {
        HValue composed;
        if (!script.ComposeArgumentValue(name, composed)) script.SetTemplateVariable(name, candidates[0]);
        return;
    }
    HValue current = *found;
    size_t next = 0;
    // Stops short of the last candidate, whose successor is the first, already chosen by next = 0.
    // With duplicates the first match counts.
    for (size_t i = 0; i + 1 < candidates.size(); ++i)
        if (current.Compare(candidates[i]) == 0) {
            next = i + 1;
            break;
        }
    script.SetTemplateVariable(name, candidates[next]);
}

void HScriptLine::ExecuteInc() {
    HScript& script = GetScript();
    const char* name = m_tokens[1].GetText() + 1;
    const HValue* current = script.GetTemplateVariable(name);
    if (!current) return;
    // Read before the amount: evaluating it may add arguments and move the store's entries.
    int32_t value = current->AsInt();
    int32_t amount = m_tokens[2].IsEmpty() ? 1 : script.EvaluateOperand(m_tokens[2]).AsInt();
    HValue v;
    // Unsigned addition makes overflow wrap where signed addition would be undefined: 2147483647
    // plus 1 becomes -2147483648.
    v.SetLong(static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(amount)));
    script.SetTemplateVariable(name, v);
}

void HScriptLine::ExecuteVar() {
    HScript& script = GetScript();
    const HString& target = m_tokens[1];
    if (target.Find('.') >= 0) SyntaxError();
    bool present = false;
    HValue value;
    if (m_tokens.GetCount() >= 4) value = EvaluateRightSide(3, present);
    const char* name = target.GetText() + 1;
    if (present && !value.IsEmpty()) {
        // A local with a value needs a running sub call, else it is a syntax error. The empty form
        // below ignores what DeclareEmptyLocal returns, so without a scope it does nothing.
        if (!script.DeclareLocalVariable(name, value)) SyntaxError();
    } else {
        script.DeclareEmptyLocal(name);
    }
}

// Unlike set, a null or unresolved source removes nothing here: it declares an empty local of that
// name.
void HScriptLine::ExecuteVarSet() {
    HScript& script = GetScript();
    const HString& target = m_tokens[2];
    if (target.Find('.') >= 0) SyntaxError();
    const char* name = target.GetText() + 1;
    HObject* object = Keyword(m_tokens[4], "null") ? nullptr : FindObjectSource(4);
    if (!object) {
        script.DeclareEmptyLocal(name);
        return;
    }
    if (!script.DeclareLocalObject(name, object)) SyntaxError();
}
