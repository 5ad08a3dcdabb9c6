// "Record": the page object through which templates list, add, change, lock and delete the
// records of a library, rebuild the record form's draft, match conditions and prepare the
// viewer collections. It keeps no state between calls; no method checks rights (the pages'
// access gate does). Failures leave as HServerException or a bare library warning number.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "objstore/dispatch.h"
#include "pages/command_base.h"
#include "tktools/cfxstring.h"

class HCGIArgs;
class HDBField;
class HDBSystem;
class HRequest;

class HDBRecordCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t ArgNumber(const char* name);
    // The argument's text; "" when absent or empty.
    std::string ArgText(const char* name);

    // A row set of OpenRecordRowSet from the first nine script arguments; a null object when
    // none. A tenth, a page number of 1 or more, turns the row set from its start page forward
    // to that page (the last page when the list is shorter) and sets its "Page" to the page
    // reached; without it "Page" is empty.
    const HValue& GetRowSetMethod(HArgs& args);
    // The request's tag-viewer collection filled for "all" or a view; empty for a missing view.
    const HValue& GetRecordTagViewersMethod(HArgs& args);
    // The request's list-view (category-view) viewer collection filled for view s0 without the
    // fields the user may not read, s1 the viewer option; empty for "all" or a missing view.
    // Raises 13755, 13756 (13751) for a category view without a usable category field.
    const HValue& GetRecordViewersMethod(HArgs& args);
    // Whether record s0 of "DID" meets query s1, else search text s2, else the search draft of
    // key s3 (none of them: true). kRecordNotFound (13726) for a missing record; a missing query
    // or an unusable draft key answers empty.
    const HValue& MatchConditionMethod(HArgs& args);
    // The record editor of the record form: the new record's number ("mode" "reuse" copies
    // "RID"'s values for the fields off the form).
    const HValue& AddMethod(HArgs& args);
    const HValue& ModifyMethod(HArgs& args);
    const HValue& DeleteMethod(HArgs& args);
    // The edit lock of the record object s0 for the request's session (RequestSessionText);
    // nothing for another value. "Lock" raises kRequestNotAllowed unless the request carries the
    // session's form key in "CSRFTicket".
    const HValue& LockMethod(HArgs& args);
    const HValue& UnlockMethod(HArgs& args);
    const HValue& ForcedUnlockMethod(HArgs& args);
    // "<br>" for a count below 1, else that many '-' (at most 1000), inside "<nobr>" for the
    // browsers that need it.
    const HValue& HeaderWidthMethod(HArgs& args);
    // True when the attachment of (library s0, field s1, record s2) is a file.
    const HValue& ExistFileMethod(HArgs& args);
    // DeleteAllRecords with "Text", the "SSID" draft when "DR" is not 0, a numeric "QID" and the
    // form's "RunKey": the records it deleted (those of the first post, for the form posted again).
    const HValue& DeleteAllMethod(HArgs& args);
    // The stopped run of library s0 by its mark's id s1, of the kind s2 ("replace", "delete",
    // "relookup"), put into the request as the run's confirming form carries it: its selection
    // ("Text", a new search draft of its conditions as "SSID" with "DR", or "QID"), "RLID" for a
    // re-lookup, the replacement's field, type and texts, and the run's one-time key as "RunKey".
    // True when there is such a run; empty otherwise, and for a mark that keeps neither its
    // search's conditions nor (a replacement's) its form (nothing set).
    const HValue& StoppedWalkMethod(HArgs& args);
    // Whether the confirming form's one-time key "RunKey" of library "DID" names a run of the kind
    // s0 that ended; its count then goes to "OnceCount". Takes the library for writing: a second
    // post of the form waits here for the first to end.
    const HValue& WalkKeyDoneMethod(HArgs& args);
    // Notes the form's "RunKey" of library "DID" as a run of the kind s0 that ended with the count
    // s1, committed with what the request changed.
    const HValue& NoteWalkKeyMethod(HArgs& args);
    // The record form's draft "Record" rebuilt from the form; with a relation s0 the lookup
    // fields are filled from the related record (s1, or the one the key field's input finds).
    // Raises 501 (unknown relation, no request draft), 101 (an upload with no draft folder) and
    // the form readers' errors (13911 for a time-span key that is not digits or too large).
    const HValue& MakeDraftMethod(HArgs& args);
    // ReLookupRelation over "Text", else the "SSID" draft (101 without a usable key), else "QID",
    // with the form's "RunKey": the records it handled.
    const HValue& ReLookupMethod(HArgs& args);
    // "." and the text after the last '.' of s0 (Shift_JIS aware); empty without one.
    const HValue& GetFileNameExtMethod(HArgs& args);
    const HValue& ModifyCreatorMethod(HArgs& args);
    // The login user's creator copy of an index of library s0 (s1: empty, a field id, "CTime"
    // or "MTime"); empty when there is none.
    const HValue& GetCreatorIndexMethod(HArgs& args);
    // The bulk replacer over "DID": the number of changed records; the old and new texts
    // written back into "OldStr" (replace type 0) and "NewStr".
    const HValue& ReplaceMethod(HArgs& args);
    const HValue& MakeReplaceStringMethod(HArgs& args);
    // Raises 501, 13930-13933 for an input the replacement cannot run with; else empty.
    const HValue& CheckReplaceValueMethod(HArgs& args);
    // The link id "%d_%d"; the lightbox script written unless the no-script flag is set.
    const HValue& LightboxImageMethod(HArgs& args);
    const HValue& LightboxFileMethod(HArgs& args);
    // The record the form of "SSID" already saved in library "DID" (SetFormSaved), else empty:
    // a form sent twice saves once. A key that is not the requesting user's own reads empty.
    const HValue& FormSavedMethod(HArgs& args);
    // Notes record s0 (above 0) as what the form of "SSID" saved in "DID"; nothing for a key
    // that is not the requesting user's own.
    const HValue& SetFormSavedMethod(HArgs& args);
    // The name a record's stored creator or modifier name s0 is shown by, the user's id s1 beside
    // it (HDBUserTable::ShownName).
    const HValue& ShownUserMethod(HArgs& args);
    // Hidden inputs holding what the request's record or comment form posted (its fields' inputs
    // and the form's own names, in the order sent; no upload), for the login page to carry back
    // to the form when the form's session had ended.
    const HValue& KeptFormInputsMethod(HArgs& args);
    // The draft of "SSID" when that key is the requesting user's own; else null.
    HObject* OwnFormDraft();

    // MakeDraft's steps.
    // The request's "DFKey": kept when it has the shape made here, else a new one from the
    // operating system's random source, stored back into the request.
    std::string DraftFileKey();
    // The relation key's value as the form gives it, by the key field's type.
    HValue ReadRelationKey(HDBField& key);
    // One field of the draft from the form; a date, time or span the editor would refuse is
    // kept as typed instead of raising.
    void ReadDraftField(HObject* draft, HDBField& field);
    // The same, raising the form readers' errors.
    void ReadDraftFieldAsValue(HObject* draft, HDBField& field);
    void ReadDraftFile(HObject* draft, HDBField& field);
    // "%d_Alias" as the field's hidden alias, when the form gives one.
    void ReadDraftAlias(HObject* draft, HDBField& field);
    const HValue& Lightbox(const char* url, const char* title, const HValue& a, const HValue& b, const HValue& noScript);

    HString m_text;
};

// The title the lightbox shows for an image URL: the text after the last '/' when something
// follows it, cut before a '?' that stands after its first character; else the whole URL.
std::string LightboxTitle(const std::string& url);
// A new "DFKey": two decimal numbers from the operating system's random source, joined by "-".
std::string NewDraftFileKey();
