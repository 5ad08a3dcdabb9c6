// "Query": the page object of the stored-query pages. It keeps a library's stored queries made
// on the search-condition form (add, change, copy, delete, their rights), decides which query a
// list page may run, and turns one stored condition back into the split values the search form
// shows. Rights on the library are checked by the pages' access gate, not here.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"
#include "pages/item_chooser.h"

class HCGIArgs;
class HDBSearchConditionParameter;
class HDBField;
class HDBSystem;

// The split search-form values of one stored condition, written into the request for condition
// index of group (2: the names "Date2_3", ...; else "Date3", ...): on a field by its type (a
// TimeCalc field by its result kind; the caller resolves a Relation field), or on a record-info
// column ("CTime", "MTime", "LRCTime" as a date-time; others nothing). A relative date, a day
// span or a text that does not parse writes nothing, except that a time that does not parse
// shows midnight. Never raises.
void WriteConditionFormValues(HCGIArgs& request, HDBField& field, const char* text, int32_t index, int32_t group);
void WriteRecordInfoFormValues(HCGIArgs& request, const char* name, const char* text, int32_t index, int32_t group);

class HDBQueryCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();
    // The search-condition form "Add" and "Modify" store; kNotWired when they run without.
    void SetSearchForm(HDBSearchConditionParameter* form) { m_form = form; }

    // The chooser's look-ups for the queries of a library.
    static HItemChoiceLookups QueryLookups(int32_t library);

private:
    // Library "DID": query s0 ("all" or a number) or, without one, preset s1; else the user's
    // default, "all", the first usable query. A number or "all"; 501, 13741, 13742.
    const HValue& CheckQueryIDMethod(HArgs& args);
    // True when the user may run all records or some query of library "DID"; else empty.
    const HValue& ExistUsableQueryMethod(HArgs& args);
    // True when s0 ("all" or a query of "DID") is allowed; else empty.
    const HValue& IsUsableQueryMethod(HArgs& args);
    // A new query "Name" (trimmed; 10204 empty, 13740 taken) of "DID" from the search form; its
    // number. The list is made when missing.
    const HValue& AddMethod(HArgs& args);
    // Query "QID" renamed and its conditions replaced (501 for no list or no query; 10204,
    // 13740 as Add, its own name not counting).
    const HValue& ModifyMethod(HArgs& args);
    // A copy of query "QID" named "<name> - N" (its trailing number dropped first); its number.
    // 501 for no list or no query.
    const HValue& CopyMethod(HArgs& args);
    // Query "QID" removed (501 for no list); a default or preset naming it is left alone.
    const HValue& DeleteMethod(HArgs& args);
    // The rights of query "QID" ("all": of every query of "DID") from the access form.
    const HValue& SetAccessMethod(HArgs& args);
    // The split form values of condition s2 on field s1 of library s0, for condition index s3
    // of group s4 (2: the names with "2_"); writes nothing for what it cannot type or parse.
    const HValue& ParseConditionMethod(HArgs& args);
    // The value the template reads for the row item named s0 ("FID3", "Date2_0": a date or time
    // sent in parts comes whole); empty for a name with a dot. Never raises.
    const HValue& FormValueMethod(HArgs& args);
    // The rows of the posted form (at least "Rows" and "CC" rows of group 1, "Rows2" and "CC2"
    // of group 2, at most 200 each) into the request's draft, with the counts as "Rows" and
    // "Rows2"; 501 without the draft.
    const HValue& KeepFormMethod(HArgs& args);
    // What KeepForm kept, back into the request's arguments; nothing without the draft.
    const HValue& RestoreFormMethod(HArgs& args);

    HDBSearchConditionParameter* m_form = nullptr;
};
