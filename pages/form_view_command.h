// "FormView": the page object of the form-view pages and of the record pages drawn through a form
// view. It makes, copies, renames and deletes a library's form views, changes their fields,
// layout, dividers and formats, decides which layout a record page may use, answers the layout
// questions of a record page and writes the style rules of one item. Rights on the library are
// checked by the pages' access gate, not here.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"
#include "pages/item_chooser.h"

class HCGIArgs;
class HDBSystem;

class HDBFormViewCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

    // The chooser's look-ups for the form views of a library.
    static HItemChoiceLookups FormViewLookups(int32_t library);

private:
    // Whether item s1 (a field id or a record-info name) of form view s0 ("all" or empty: none)
    // keeps its value / its name on one line; answered only for the browsers that cannot take
    // it from the style sheet, empty for all others.
    const HValue& IsNoWrapValueMethod(HArgs& args);
    const HValue& IsNoWrapFieldNameMethod(HArgs& args);
    // The class of item s1's value cell for record s0: the first condition format of form view
    // s2 that the record meets, else the item's plain class.
    const HValue& GetTagClassNameMethod(HArgs& args);
    // Library "DID": form view s0 ("all" or a number) or, without one, the user's default, "all",
    // the first usable form view. A number or "all"; 501, 13852, 13853.
    const HValue& CheckFieldLayoutIDMethod(HArgs& args);
    // The style rules of item s1 over form view "FVID": the record page, its print version with
    // the print settings s2..s4, the edit form (fields only). An unknown item writes nothing.
    const HValue& RecordViewCSSMethod(HArgs& args);
    const HValue& RecordViewPrintCSSMethod(HArgs& args);
    const HValue& RecordEditCSSMethod(HArgs& args);
    // A new form view "Name" of "DID"; its number. 10204, 13850.
    const HValue& AddMethod(HArgs& args);
    // Form view "FVID" takes the entries "AID" ("d": a new divider), the record-info columns
    // "AItem" on and "RItem" off, the apposed fields "Appose" (when an "AID" is given) and the
    // flag "Layout". 501, 13851.
    const HValue& ModifyMethod(HArgs& args);
    // A copy of "FVID" (0: none, answered 0); its number. 501.
    const HValue& CopyMethod(HArgs& args);
    const HValue& DeleteMethod(HArgs& args);
    const HValue& SetNameMethod(HArgs& args);
    // The table columns of form view s1 of library s0 ("all": 2).
    const HValue& MaxCellSizeMethod(HArgs& args);
    // True when field s1 ends its row in form view s2 of library s0 ("all": always); s3 counts
    // the fields the user may not read.
    const HValue& IsRightmostFieldMethod(HArgs& args);
    // Field "FID" added to every form view "AFVID" / removed from every "RFVID".
    const HValue& AddFieldMethod(HArgs& args);
    const HValue& RemoveFieldMethod(HArgs& args);
    // The format form's settings onto item "FID" / every item "FIDS" of form view "FVID"; 501
    // for a missing form view or field.
    const HValue& FormatMethod(HArgs& args);
    const HValue& SetFormatsMethod(HArgs& args);
    // Which format settings of the form apply to the chosen items, by the items' types.
    const HValue& SetFormatsFlagMethod(HArgs& args);
    const HValue& AddCondFormatMethod(HArgs& args);
    const HValue& ModifyCondFormatMethod(HArgs& args);
    const HValue& DeleteCondFormatMethod(HArgs& args);
    const HValue& CopyCondFormatMethod(HArgs& args);
    // The rights of form view "FVID" ("all": of every form view of "DID") from the access form.
    const HValue& SetAccessMethod(HArgs& args);
    // Divider "FID" of form view "FVID": "DividerType" and, for a shown one, "Memo" and the
    // filtered "MemoHtml" (removed when missing or refused). 501 for a missing divider.
    const HValue& SetDividerMethod(HArgs& args);
};
