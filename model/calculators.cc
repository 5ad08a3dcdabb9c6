// The operator names of calculation definitions.
#include "model/calculators.h"

#include "objstore/dispatch.h"
#include "server/db_system.h"

const char* const kCalcOperatorSymbols[4] = {
    "\x81\x7b",  // ＋
    "\x81\x7c",  // －
    "\x81\x7e",  // ×
    "\x81\x80",  // ÷
};

CalcOperator CalcOperatorFromName(const char* name) {
    for (int32_t i = 0; i < 4; ++i)
        if (IsName(name, kOperatorNames[i])) return static_cast<CalcOperator>(i);
    return CalcOperator::kNone;
}

const char* CalcOperatorSymbol(const char* name) {
    CalcOperator op = CalcOperatorFromName(name);
    return op == CalcOperator::kNone ? nullptr : kCalcOperatorSymbols[static_cast<int32_t>(op)];
}
