// "Template": the page object of the library template pages. It makes a template from a library,
// renames a template and changes its memo, deletes it, and takes in an uploaded store file as a
// new template (first into a draft, then from the draft). Rights are checked by the pages'
// access gate.
#pragma once

#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;
class HDBTemplate;

class HDBTemplateCommand : public HDBBaseCommand {
public:
    ~HDBTemplateCommand() override = default;
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // A template from library s0 named "Name" (kNameEmpty, kTemplateNameTaken) with "Memo" and
    // "MemoHtml" (filtered); the model's copy errors. Answers its number.
    const HValue& CreateFromLibraryMethod(HArgs& args);
    // Template s0 (kObjectMissing when it or the list is missing; kObjectNotCreated when its
    // store does not open) renamed to "Name" (its own name passes) with "Memo" and "MemoHtml"
    // (filtered), its store's "MTime" stamped. Answers empty.
    const HValue& ModifyMethod(HArgs& args);
    // Template s0 out of the list (kObjectMissing without a list); its store goes after the
    // commit. Answers empty.
    const HValue& DeleteMethod(HArgs& args);
    // A template from the draft store file of key s0 (kInvalidArgument for an empty key or one
    // that names no draft), converted again first; the draft goes after the commit. Answers the
    // new template's number, noted for the form key s1 when given (NoteFormMade).
    const HValue& ImportQelMethod(HArgs& args);
    // The upload "File" taken in as a draft store file (TakeUploadedStoreFile). Answers its key.
    const HValue& AddQelMethod(HArgs& args);
    // The template the form of key s0 already took in (ImportQel) when it is still listed, else
    // empty.
    const HValue& FormMadeMethod(HArgs& args);
};
