// "MailRecord" of "Command": a library's mail-import settings edited in a draft over several form
// pages or saved a section at a time, the import itself with what it left on the server, the
// deletion of chosen mails on the server, and the removal of the settings. The library is the
// request argument "DID"; form fields are request arguments; a draft is named by the key the
// template passes as argument 0 (empty: a new draft). No method checks rights (the page's gate
// does).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HDBMailRecordConf;
class HDBSystem;

class HDBMailRecordCommand : public HDBBaseCommand {
public:
    // The most header rows one form may send ("Count").
    static constexpr int32_t kMaxHeaderRows = 1000;

    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Library();

    // One import into the library (settings missing or not valid: kMailImportNotSet before any
    // connection); answers the records added and reports in request arguments: "OverMailCount",
    // "OverTotalSize", "OverSize..." and "NotAdmitted..." numbered from 1 with their counts,
    // "DeletedNotAdmittedCount" when some were deleted, "MovedAsideCount". Texts are as the
    // mails gave them: the template escapes them.
    const HValue& ReceiveMailMethod(HArgs& args);
    // s0 draft key: the server form checked, its log-in tested with no store held, then stored
    // into the draft (taken again); a failed test stores nothing.
    const HValue& SetServerConfToDraftMethod(HArgs& args);
    // s0 draft key: From, Subject, Date and "Count" header rows into the draft. "Count" outside
    // 0 to kMaxHeaderRows: kInputInvalid before the draft changes; a field chosen twice:
    // kMailFieldRepeated.
    const HValue& SetHeaderConfToDraftMethod(HArgs& args);
    // s0 draft key: the content, attachment and source fields into the draft, none repeating a
    // field the draft maps already.
    const HValue& SetContentConfToDraftMethod(HArgs& args);
    // s0 draft key: "ReceiveAdmittedAddress" and "DeleteServerMailNotAdmitted" into the draft.
    const HValue& SetAdmitConfToDraftMethod(HArgs& args);
    // A new draft holding the library's settings (fields that vanished dropped), or the initial
    // values when it has none; answers its key.
    const HValue& MakeDraftMethod(HArgs& args);
    // s0 draft key: the draft copied into the library's settings (made when missing), then
    // removed.
    const HValue& SetMailRecordConfMethod(HArgs& args);
    // The server form checked, its log-in tested with no store held, then stored into the
    // library's settings (made when missing; the library taken again); a failed test stores
    // nothing.
    const HValue& EditServerConfMethod(HArgs& args);
    // s0 draft key: the draft's From, Subject, Date and header rows and the form's content
    // fields into the library's settings.
    const HValue& EditHeaderConfMethod(HArgs& args);
    // s0 draft key: the draft's admitted senders and their two switches into the library's
    // settings.
    const HValue& EditAdmitConfMethod(HArgs& args);
    // s0 draft key or empty: the mask of the POP3 resp. SMTP password of the draft, else of the
    // library's settings (none: the empty value).
    const HValue& GetCodeMethod(HArgs& args);
    const HValue& GetSMTPCodeMethod(HArgs& args);
    // s0 draft key, s1 an address (nothing when empty).
    const HValue& AddAddressMethod(HArgs& args);
    // s0 draft key: every non-empty "AddUID" in order; one that is no user id (kInputInvalid)
    // or names no user (kObjectMissing) refuses them all before any is added.
    const HValue& AddUserMethod(HArgs& args);
    // s0 draft key: every "RemoveAdmitted" entry id; one naming no entry of the draft refuses
    // them all (kObjectMissing) before any is removed.
    const HValue& RemoveAdmittedMethod(HArgs& args);
    // Every non-empty "RemoveUID" copied into "RemoveUID1", "RemoveUID2" ...; answers how many.
    const HValue& PreRemoveMailMethod(HArgs& args);
    // The mails of the non-empty "RemoveUID" values deleted on the server; none given: the empty
    // value without connecting. Settings missing or not valid: kMailImportNotSet.
    const HValue& RemoveMailMethod(HArgs& args);
    // s0 library number: its settings removed.
    const HValue& DeleteMailRecordMethod(HArgs& args);

    // The draft settings of the key (empty: a new key, given back in usedKey when asked for); a
    // key that is not the request's own, or a draft that cannot be had: kObjectNotCreated.
    HDBMailRecordConf& DraftConf(const HValue& key, std::string* usedKey = nullptr);
    // The library's settings that must exist and be valid (kMailImportNotSet).
    HDBMailRecordConf& ValidConf(HObject* inner);
    // The server form: "POP3Server", "POP3Account", "POP3port" (empty: kNameEmpty; not 1 to
    // 65535: kInputInvalid, checked here, before anything is set or tested), "APOP",
    // "LimittedMailSize", "NotDeleteServerMail" and the password unless "POP3Password" still
    // equals the mask "code" (the stored one then stays).
    struct ServerForm {
        std::string server, account, port, password;
        uint16_t portNumber = 0;
        bool keepsPassword = false;
        bool apop = false;
        int32_t limitKB = 0;
        bool notDeleteServerMail = false;
    };
    ServerForm ReadServerForm();
    // Lets go of every store of the request (what it changed before committed) and tests the
    // form's log-in with none held, with storedPassword when the form keeps the stored one: a
    // slow or silent server then delays this request alone. Raises the log-in test's codes.
    void TestServerFormLettingGo(const ServerForm& form, const std::string& storedPassword);
    // The checked and tested form into target.
    static void StoreServerForm(HDBMailRecordConf& target, const ServerForm& form);
    // The mask of the password that getter reads, of the draft of s0 or else of the library's
    // settings (none: the empty value).
    const HValue& PasswordMaskOf(HArgs& args, const char* (HDBMailRecordConf::*getter)());
    // "ContentFID", "FileFID", "SourceFID" through the checked setters, each marked in inUse.
    void ApplyContentFields(HDBMailRecordConf& target, std::vector<int32_t>& inUse);
};
