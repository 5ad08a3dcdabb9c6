// "Relation": the page object of the relation pages. It creates, changes and deletes the
// relations of a library with their lookup rows, answers which field types may be related or
// looked up, finds a record's related record, keeps the relation form in a draft between pages,
// writes the search drafts of the lookup search, fills the columns of a related-record list,
// and tells which relation a lookup button submitted. Rights on the library are checked by the
// pages' access gate, not here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;
class HDBField;
class HDBFieldRelation;
class HObject;

class HDBRelationCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // The relation form ("Name", "FID", "RDID", "RFID", the three flags, "Count" rows of
    // "lfid%d"/"rlfid%d") of library "DID": a new relation (the model's checks: 10204, 13830,
    // 13831, 501) whose complete rows become lookup fields (501, 13832, 13833). Its id.
    const HValue& AddMethod(HArgs& args);
    // The same form over relation "RLID": every lookup field is unlinked from it first, then
    // the rows are applied. The id; 501 when the relation is gone.
    const HValue& ModifyMethod(HArgs& args);
    // Relation "RLID" of library "DID" removed (its lookup fields are unlinked with it).
    const HValue& DeleteMethod(HArgs& args);
    // True when key types named s0 and s1 may be related; else raises 13831.
    const HValue& EnableRelationMethod(HArgs& args);
    // Relation s0 of "DID": usable from the relation pages / valid; 501 for an unknown one.
    const HValue& EnableAccessMethod(HArgs& args);
    const HValue& CheckAliveMethod(HArgs& args);
    // True when a lookup field of type s0 may show a source field of type s1; else empty.
    const HValue& EnableLookupMethod(HArgs& args);
    // Library s0, field s1 (its lookup relation) / relation s1, record s2: the related record
    // as an object, or empty whenever something on the way is missing, unusable or unreadable.
    const HValue& RelationRecordMethod(HArgs& args);
    const HValue& RelationRecord2Method(HArgs& args);
    // Raises 10204 for a blank name s1, 13830 when library s0 has a relation of that name.
    const HValue& CheckNameMethod(HArgs& args);
    // The relation form kept in the draft of "SSID" (a new key when empty), dropping row s0
    // when it is above 0; the key text. 502 when the key gives no draft.
    const HValue& MakeDraftMethod(HArgs& args);
    // The lookup search's draft over field s1 of "DID" for text s2, saved under key s0.
    const HValue& MakeSearchLookupDraftMethod(HArgs& args);
    // The draft finding, in the related library, the records related to record s3 of library
    // s1 through relation s2, saved under key s0; nothing saved when the way is unusable.
    const HValue& MakeSearchLookupDraft2Method(HArgs& args);
    // With three arguments: the request's related-record columns filled for related library
    // s0, library s1 and relation s2 (the fields the user may read), as an object; 501 for an
    // unknown relation or related key field.
    const HValue& GetRecordViewersMethod(HArgs& args);
    // The relation (library "DID") of the first "RL<id>" argument of the request; 0 for none.
    const HValue& SubmitLookupMethod(HArgs& args);

    // The rows of the relation form applied to relation id of library.
    void ApplyLookupRows(HCGIArgs& request, int32_t library, int32_t id);
    // The draft-key text s0 of a search-draft writer: 501 when empty or when it names no draft
    // file (a text that fails the key check, a key without a slot), before anything is written.
    std::string RequireDraftKey(HArgs& args);
    // The lookup relation's way to a related record: relation usable, the related field of
    // number relatedFid present and readable, record of inner present; else null.
    HObject* RelatedRecordThrough(HObject* inner, HDBFieldRelation* relation, int32_t relatedFid, int32_t record);
    const HValue& ObjectOrEmpty(HObject* object);
};
