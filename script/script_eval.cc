// Expressions: one flat level of operands joined by one comparison, an and/or chain or a sum.
#include "script/script_eval.h"

#include <cstring>

#include "objstore/object.h"
#include "script/script.h"
#include "script/script_syntax.h"
#include "tktools/exceptions.h"

namespace {

// These codes share one number range with EvalKind (1 to 9), so a token's code can be stored
// directly as the kind of a level. A new code must stay clear of both sets.
enum Operator : int32_t { kNot = 0, kPlus = 10, kMinus = 11, kOpen = 12, kClose = 13, kOperand = 14 };

// Looks the whole token up in the table. The symbols must match exactly, while "and" and "or"
// match in either case; whatever matches no row is an operand.
int32_t OperatorCode(const HString& token) {
    static const struct {
        const char* text;
        int32_t code;
        bool exact;
    } table[] = {{"!", kNot, true},        {"=", kEvalEqual, true},     {"==", kEvalEqual, true},
                 {"!=", kEvalNotEqual, true}, {"<", kEvalLess, true},   {"<=", kEvalLessEqual, true},
                 {">", kEvalGreater, true},  {">=", kEvalGreaterEqual, true}, {"and", kEvalAnd, false},
                 {"or", kEvalOr, false},     {"+", kPlus, true},          {"-", kMinus, true},
                 {"(", kOpen, true},         {")", kClose, true}};
    // No operator is longer than three bytes; most tokens are operands and longer.
    if (token.IsEmpty() || token.GetLength() > 3) return kOperand;
    for (const auto& row : table)
        if ((row.exact ? token.Compare(row.text) : token.CompareNoCase(row.text)) == 0) return row.code;
    return kOperand;
}

// Parentheses open around the level being parsed.
int32_t g_parseLevels = 0;

// Sums wrap in 32 bits as the stored long does.
int32_t Negate(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }

}  // namespace

// Truth depends on the stored type alone: numbers are true when not zero, dates and times when
// valid, a pointer by its mere presence. A string is tested with IsEmpty and is not converted to a
// number here. Types without a case, the empty value among them, are false.
bool IsValueTrue(const HValue& value) {
    switch (value.GetType()) {
        case kValueLong:
        case kValueTimeStamp: return value.AsInt() != 0;
        case kValueDouble: return value.AsDouble() != 0;
        case kValueString: return !value.IsEmpty();
        case kValueDate: return value.AsDate().IsValidDate();
        case kValueTime: return value.AsTime().IsValid();
        case kValueDateTime: return value.AsDateTime().IsValid();
        case kValuePointer: return true;
        default: return false;
    }
}

// An operand that yields nothing may still name an object, so the token without its first byte is
// tried as an object path and the object returned as a pointer, which IsValueTrue counts as true.
// A variable that exists but is empty sets found and stays empty.
HValue HEvalItem::GetValue() {
    HScript& script = GetScript();
    int32_t found = 0;
    HValue v = script.EvaluateOperand(*m_token, &found);
    if (v.IsEmpty() && !found && m_token->GetLength() > 1) {
        if (HObject* object = script.ResolveObjectPath(m_token->GetText() + 1)) v.SetPointer(object);
    }
    return v;
}

bool HEvalItem::IsTrue() {
    bool truth = IsValueTrue(GetValue());
    return m_flag == 0 ? !truth : truth;
}

// Only a long takes part in a sum; a value of another type counts as 0 and raises no error.
int32_t HEvalItem::GetInt() {
    HValue v = GetValue();
    if (v.GetType() != kValueLong) return 0;
    return m_flag == 2 ? Negate(v.AsInt()) : v.AsInt();
}

// One level: operands joined by one comparison, an and/or chain or a sum; "(" starts a nested
// level that ends at its ")". The position is left on the token that ended the level.
void HEvalItems::Parse(const HScriptTokens& tokens, int32_t& position) {
    enum { kExpectOperand, kExpectOperator, kExpectClose } expect = kExpectOperand;
    // nextFlag is the flag the coming operand will get (0 after "!", 2 after "-"); lastFlag is
    // that of the operand just read, which the operators check.
    int32_t nextFlag = 1;
    int32_t lastFlag = 1;
    bool notAllowed = true;
    bool complete = false;  // top level: the right operand of = or != was read, nothing may follow
    for (; position < tokens.GetCount(); ++position) {
        const HString& token = tokens[position];
        int32_t code = OperatorCode(token);
        if (complete) SyntaxError();
        if (expect == kExpectClose) {
            if (code != kClose) SyntaxError();
            return;
        }
        if (expect == kExpectOperand) {
            if (code == kNot) {
                if (!notAllowed) SyntaxError();
                // A second "!" cancels the first.
                nextFlag = nextFlag == 1 ? 0 : 1;
                continue;
            }
            if (code == kOperand) {
                // The item keeps the address of the token, so the token list must not grow or be
                // cleared while the expression is in use.
                m_items.Add(new HEvalItem(nextFlag, &token));
            } else if (code == kOpen) {
                // Parsing and evaluating recurse per level: keep the levels within the bound
                // that blocks have.
                if (++g_parseLevels > kMaxBlockDepth) {
                    g_parseLevels = 0;
                    SyntaxError();
                }
                auto* nested = new HEvalItems(nextFlag, 1);
                m_items.Add(nested);
                // Steps past the "("; the nested call returns with the position on its ")", which
                // the loop's own increment then skips.
                ++position;
                try {
                    nested->Parse(tokens, position);
                } catch (...) {
                    // The counter outlives this parse, so a failed expression must clear it or
                    // later ones would start with levels already used up.
                    g_parseLevels = 0;
                    throw;
                }
                --g_parseLevels;
            } else {
                SyntaxError();
            }
            lastFlag = nextFlag;
            nextFlag = 1;
            // The kind is set only once the left operand has been read, so this holds just for the
            // right operand of = or !=.
            if (m_kind == kEvalEqual || m_kind == kEvalNotEqual) {
                if (m_nested) expect = kExpectClose;
                else complete = true;
            } else {
                expect = kExpectOperator;
            }
            continue;
        }
        if (code >= kEvalEqual && code <= kEvalGreaterEqual) {
            // A level takes one comparison, and its left operand may not be negated: "!$a = $b" is
            // a syntax error.
            if (m_kind != kEvalNone || lastFlag == 0) SyntaxError();
            m_kind = code;
            notAllowed = false;
        } else if (code == kEvalAnd || code == kEvalOr) {
            // "and" and "or" cannot mix in one level: "$a and $b or $c" fails, while "($a and $b)
            // or $c" parses, the parentheses being a level of their own.
            if (m_kind != kEvalNone && m_kind != code) SyntaxError();
            m_kind = code;
        } else if (code == kPlus || code == kMinus) {
            if ((m_kind != kEvalNone && m_kind != kEvalSum) || lastFlag == 0) SyntaxError();
            m_kind = kEvalSum;
            notAllowed = false;
            // The minus sign is kept on the operand that follows, so evaluation only ever adds.
            nextFlag = code == kPlus ? 1 : 2;
        } else if (code == kClose && m_nested) {
            return;
        } else {
            SyntaxError();
        }
        expect = kExpectOperand;
    }
    // The tokens ran out: a nested level never saw its ")".
    if (m_nested || m_items.IsEmpty() || (expect != kExpectOperator && !complete)) SyntaxError();
}

bool HEvalItems::Test() {
    switch (m_kind) {
        case kEvalNone: return !m_items.IsEmpty() && m_items.GetAt(m_items.GetHeadPosition())->IsTrue();
        case kEvalAnd:
            for (auto* p = m_items.GetHeadPosition(); p;)
                if (!m_items.GetNext(p)->IsTrue()) return false;
            return true;
        case kEvalOr:
            for (auto* p = m_items.GetHeadPosition(); p;)
                if (m_items.GetNext(p)->IsTrue()) return true;
            return false;
        default: break;
    }
    // A comparison level holds exactly two items, so the head is the left side and the tail the
    // right.
    HValue a = m_items.GetAt(m_items.GetHeadPosition())->GetValue();
    HValue b = m_items.GetAt(m_items.GetTailPosition())->GetValue();
    int32_t c = a.Compare(b);
    switch (m_kind) {
        case kEvalEqual: return c == 0;
        case kEvalNotEqual: return c != 0;
        default: break;
    }
    // Equality rests on Compare alone, but ordering needs equal types: for a long and a string all
    // four of <, <=, > and >= are false.
    if (a.GetType() != b.GetType()) return false;
    switch (m_kind) {
        case kEvalLess: return c < 0;
        case kEvalLessEqual: return c <= 0;
        case kEvalGreater: return c > 0;
        case kEvalGreaterEqual: return c >= 0;
        default: return false;
    }
}

bool HEvalItems::IsTrue() {
    bool truth = m_kind == kEvalSum ? GetInt() != 0 : Test();
    return m_flag == 0 ? !truth : truth;
}

// A nested level applies its own sign: in "10 - (3 + 2)" the inner level sums to 5, returns -5 for
// its flag 2, and the outer sum is 5. A level that holds a comparison or an and/or chain counts as
// 0.
int32_t HEvalItems::GetInt() {
    if (m_kind != kEvalNone && m_kind != kEvalSum) return 0;
    int32_t sum = 0;
    for (auto* p = m_items.GetHeadPosition(); p;)
        sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(m_items.GetNext(p)->GetInt()));
    return m_flag == 2 ? Negate(sum) : sum;
}

HValue HEvalItems::GetValue() {
    HValue v;
    // A lone operand passes through with its type intact, be it a date, a string or an object; the
    // other kinds yield a long. The head exists because Parse rejects an empty level.
    if (m_kind == kEvalNone) return m_items.GetAt(m_items.GetHeadPosition())->GetValue();
    if (m_kind == kEvalSum) v.SetLong(GetInt());
    else v.SetLong(IsTrue() ? 1 : 0);
    return v;
}
