// Expressions of if, elif, select and case headers and of sums: parsed once with the line,
// evaluated each time the block runs.
#pragma once

#include <cstdint>

#include "script/script_items.h"
#include "tktools/items_template.h"
#include "tktools/value.h"

// One operand: a $path or a literal. flag: 1 as is, 0 negated by "!" (2 subtracted in a sum).
class HEvalItem {
public:
    SCRIPT_NODE_ALLOCATION
    HEvalItem() = default;
    HEvalItem(int32_t flag, const HString* token) : m_flag(flag), m_token(token) {}
    virtual ~HEvalItem() = default;
    virtual bool IsTrue();
    virtual int32_t GetInt();
    virtual HValue GetValue();

    int32_t m_flag = 1;
    const HString* m_token = nullptr;  // belongs to the line's token list, which outlives the expression
};

// Expression kinds.
enum EvalKind : int32_t {
    kEvalNone = -1,
    kEvalEqual = 1,
    kEvalNotEqual = 2,
    kEvalLess = 3,
    kEvalLessEqual = 4,
    kEvalGreater = 5,
    kEvalGreaterEqual = 6,
    kEvalAnd = 7,
    kEvalOr = 8,
    kEvalSum = 9,
};

class HEvalItems : public HEvalItem {
public:
    HEvalItems(int32_t flag, int32_t nested) : HEvalItem(flag, nullptr), m_nested(nested) {}
    // Consumes tokens from the position; HServerException 301 on a syntax error.
    void Parse(const HScriptTokens& tokens, int32_t& position);
    bool IsTrue() override;
    int32_t GetInt() override;
    HValue GetValue() override;

    HItems<HEvalItem> m_items;
    int32_t m_nested;
    int32_t m_kind = kEvalNone;

private:
    bool Test();
};

// Truth of a value by its type.
bool IsValueTrue(const HValue& value);
