// "Mail" of "Command": the mail-server settings with their password masks, a library's
// notification conditions (stored, or built over several requests on a draft condition), the
// checks of the condition form, and the preview of the mail a condition would send. The
// library is the request argument "DID"; form fields are request arguments. No method checks
// rights (the page's gate does).
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"
#include "tktools/error_codes.h"

class HDBNotificationCondition;
class HDBNotificationConditionList;
class HDBSystem;
class HObject;

class HDBMailCommand : public HDBBaseCommand {
public:
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Library();

    // "SMTP" empty removes the server settings; else by "SMTPAuth" (which wins) and
    // "POPBeforeSMTP" one of the three set-ups is saved and tested (their errors leave). Then
    // "NotifyURL" empty clears the link base, else "NotifyURLString" is stored.
    const HValue& SetServerMethod(HArgs& args);
    // The masks shown for the stored POP3 and SMTP passwords.
    const HValue& GetCodeMethod(HArgs& args);
    const HValue& GetSMTPCodeMethod(HArgs& args);
    // s0 draft key (empty: a new one), s1 no-value flag: the draft condition filled from the form
    // (the draft rule: name as given, empty subject accepted); answers the key. No draft: 502.
    const HValue& MakeDraftMethod(HArgs& args);
    // The draft methods take s0 the draft key; no draft for it: 501.
    // s1 an address: nothing when empty, kNotificationAddressDigits when digits only.
    const HValue& AddAddressMethod(HArgs& args);
    // Every "AddUID" in order.
    const HValue& AddUserMethod(HArgs& args);
    // Every "RemoveAddress": a digits-only value is a user id, any other an address.
    const HValue& RemoveAddressMethod(HArgs& args);
    // Every "AFID" appended to the draft's listed fields once; every "RFID" removed.
    const HValue& AddFieldMethod(HArgs& args);
    const HValue& RemoveFieldMethod(HArgs& args);
    // A new condition from the whole form (10204, 13895, 13896, 13897 ...); answers its id.
    const HValue& AddConditionMethod(HArgs& args);
    // s0 condition id: changed from the whole form; no list or no such condition: 501.
    const HValue& ModifyConditionMethod(HArgs& args);
    // s0 condition id: removed; no list: 501.
    const HValue& DeleteConditionMethod(HArgs& args);
    // s0 non-zero switches the library's notification on ("Exec" 1 in its "Notification", made
    // when missing), zero off ("Exec" removed); the library's "MTime" stamped, except for off on
    // a library that has no "Notification" (nothing to change).
    const HValue& SetNotificationEnabledMethod(HArgs& args);
    // s0 name, s1 condition id: the name check of the library's list (made when missing).
    const HValue& CheckConditionNameMethod(HArgs& args);
    // s0 condition id: the form's kind against the other conditions (13896).
    const HValue& CheckDuplicateConditionMethod(HArgs& args);
    // The previews: the subject without a record; the others take s0 a record object (anything
    // else answers the empty value) and s1 a list of field ids or nothing. Body, event and
    // comment come escaped for HTML; subject and address do not. They read the library as the
    // mail writer does, read-only: a request stores its condition before it previews, not after.
    const HValue& PreviewSubjectMethod(HArgs& args);
    const HValue& PreviewMailMethod(HArgs& args);
    const HValue& PreviewEventMethod(HArgs& args);
    const HValue& PreviewURLMethod(HArgs& args);
    const HValue& PreviewCommentMethod(HArgs& args);

    // The draft condition of the key: the child "Cond" of the draft object of a key of the
    // request's own, made when missing; missing raises missingCode.
    HDBNotificationCondition& DraftCondition(const HValue& key, HErrorCode missingCode);
    // The library's list, which must exist.
    HDBNotificationConditionList& ExistingConditions();
    template <class Part>
    const HValue& Preview(HArgs& args, Part part);
};
