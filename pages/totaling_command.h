// "Totaling": the page object of the totaling pages. It keeps a library's stored totalings
// (add, change, copy, delete from the totaling form), says whether the library has fields a
// totaling type can use and whether a totaling may still be used, runs a totaling over all
// records or a selection, and sizes the bars of its graph. Rights on the library are checked by
// the pages' access gate, not here.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;

class HDBTotalingCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Library();

    // The totaling form of library "DID" as a new totaling (10204, 13840, the model's field
    // checks); its id.
    const HValue& AddMethod(HArgs& args);
    // The form over totaling "TID"; its id. 501 when the totaling is gone.
    const HValue& ModifyMethod(HArgs& args);
    // A copy of "TID" named "<name> - <n>"; its id. 501 when the totaling is gone.
    const HValue& CopyMethod(HArgs& args);
    // Totaling "TID" removed; 501 when the library has no totalings.
    const HValue& DeleteMethod(HArgs& args);
    // Empty when library "DID" has a field that type s0 can total (an unknown type name tests as
    // a summing one); else raises 13762, 13841 or 13842.
    const HValue& CheckFieldMethod(HArgs& args);
    // The name of the kind stored type s0 runs as: "Total", "Ave", "Max", "Min" or "Count",
    // found without case; "Total" for an unknown name.
    const HValue& TypeNameMethod(HArgs& args);
    // 1 when the fields of totaling s0 exist and may be read, else 0; 501 for an unknown one.
    const HValue& EnableAccessMethod(HArgs& args);
    // 1 when totaling s0 and its fields exist, else 0.
    const HValue& CheckAliveMethod(HArgs& args);
    // True when level s1 of totaling s0 shows its graph; empty also when the totaling is gone.
    const HValue& IsViewingGraphMethod(HArgs& args);
    // The bar of value s0 against maximum s1 at full width s2, cut toward zero; empty when the
    // maximum is not above 0, or the bar is not above 0, not finite or beyond a long.
    const HValue& GraphWidthMethod(HArgs& args);
    // Result text s1 of result tree s0 in the display form of the field it totals (decimals as
    // the result has them, separators, minus mark, unit; HTML-escaped); a count, an empty
    // result and one of a field gone are answered as they are.
    const HValue& ViewTotalMethod(HArgs& args);
    // The result tree of totaling s1 of library s0 over the records of draft key s2, else of
    // query s3 (a number; a text there is ignored), else of search text s4, else all; sorted by
    // sort kind s5 ("s": by key, smallest first; else by value, largest first), reversed when
    // s6 is not 0; with right s7 (0 reads as 1). 101 for a draft key that names no draft file,
    // 501 for a good key without its draft, 501 and 13848 as the run raises them.
    const HValue& TotalingMethod(HArgs& args);
};
