// "RecordCopy": the page object of the record-copy pages. It keeps a library's copy definitions
// (add, change, delete, copy from the definition form) and runs one step of a copy, handing the
// template where the next step starts. Rights on the library are checked by the pages' access
// gate; the definition itself refuses a destination the user may not change.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBRecordCopier;
class HDBRecordCopiers;
class HDBSystem;

class HDBRecordCopyCommand : public HDBBaseCommand {
public:
    ~HDBRecordCopyCommand() override = default;
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException or a bare application code as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Library();
    // Definition s0 of library "DID"'s list: kObjectMissing when the list or the definition is
    // not there.
    HDBRecordCopier& RequireCopier(HArgs& args, HDBRecordCopiers*& list);
    // The definition form onto copier: "Name" (10204, 13941), "DestDID" (101 for this library,
    // 13947, 13790), then its pairs replaced by the rows 1.."CC" of "SrcFID"/"DestFID" whose ids
    // are both non-zero (13940, 13943); 13942 when no pair is left.
    void ApplyForm(HDBRecordCopier& copier, HDBRecordCopiers& list);
    // Takes the form's destination "DestDID" for reading when it comes before this library and is
    // not held yet (the order of the library stores), before the definition changes anything.
    void TakeDestinationFirst();

    // Takes the destinations of the library's definitions that come before it and are not held
    // yet, for reading (the order of the library stores), with the library itself held for
    // reading: what a page that shows the definitions calls before it reads anything of the
    // library. Empty.
    const HValue& TakeDestinationsMethod(HArgs& args);
    // A new definition from the form; its number.
    const HValue& AddMethod(HArgs& args);
    // Definition s0 takes the form (501 when it is gone); empty.
    const HValue& ModifyMethod(HArgs& args);
    // Definition s0 removed (501 without a list); empty.
    const HValue& DeleteMethod(HArgs& args);
    // A copy of definition s0 named "<name> - <n>" (501 when it is gone); its number.
    const HValue& CopyMethod(HArgs& args);
    // One step of definition s0 from record s1 (its id s2; each 0 when empty) of the run whose
    // key "RunKey" holds (13948 for a key that is no key, and for a step that agrees with no run
    // of the definition: HDBRecordCopier::Run), over the records of "Text", else of the draft key
    // "SSID" (101 for a key that is no key), else of the stored query whose number "QID" holds
    // (501 when the library has no query list or no such query; a text there is ignored), else
    // all. Sets "Count" and "Dropped", the run's records copied and values left empty so far: a
    // keyed run's as the destination keeps them (s3 more than that is refused, the request's
    // "Dropped" is not read); without a key s3 and "Dropped" plus this step's. While the copy goes
    // on also "Head" and "HID", and answers true; empty when it is finished; "ended", having
    // copied and set nothing, for a step of a run that had ended before. A step behind the run's
    // place copies nothing and answers where the run stands.
    const HValue& ExecMethod(HArgs& args);
    // The copy run stopped part way whose mark in library "DID" has the id s0: sets the
    // request's "RCID", "Sel", "Text", "QID", "RunKey", "Head", "HID" and "Count" as the run's
    // next step carries them, and answers the count (as text, so that 0 is true); empty, setting
    // nothing, when the library has no such run (it ended meanwhile). Sets "RunGone" as well when
    // the run's definition or destination library is gone.
    const HValue& StoppedRunMethod(HArgs& args);
    // Ends the run of mark s0 in library "DID" whose definition or destination is gone: its mark
    // and words go, nothing else changes; true. Empty when there is no such run (ended already),
    // 101 for a run that can still be finished.
    const HValue& EndRunMethod(HArgs& args);
};
