// A library's settings for turning received mail into records: the POP3 mailbox and its login,
// which header or part fills which field, the admitted senders, the size limit, what is deleted
// on the server and the UIDs of mail imported but left there. Kept as the child "MailRecord" of
// the library's content root; the settings pages edit a draft copy of the same class.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "tktools/cfxstring.h"

class CPop3Client;
class HVector;

// One mapping of a mail header to a String or Text field: "FID" and "Header" (as typed).
class HDBMailRecordFieldConf : public HTarget {
public:
    static constexpr const char* kClassTag = "DBMailRecordFieldConf";
    explicit HDBMailRecordFieldConf(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
    int32_t GetFieldId() { return HTarget::GetProperty("FID").AsInt(); }
    // The empty text when missing.
    const char* GetHeader();

protected:
    ~HDBMailRecordFieldConf() override = default;
};

class HDBMailRecordFieldConfList : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBMailRecordFieldConfList";
    explicit HDBMailRecordFieldConfList(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBMailRecordFieldConfList() override = default;
};

// An admitted sender: a user entry ("UID" not 0) or an address entry ("Address").
class HDBMailRecordAdmitted : public HTarget {
public:
    static constexpr const char* kClassTag = "DBMailRecordAdmitted";
    explicit HDBMailRecordAdmitted(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
    int32_t GetUserId() { return HTarget::GetProperty("UID").AsInt(); }
    bool IsUserEntry() { return GetUserId() != 0; }
    // The empty text when missing.
    const char* GetAddress();

protected:
    ~HDBMailRecordAdmitted() override = default;
};

class HDBMailRecordAdmittedList : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBMailRecordAdmittedList";
    explicit HDBMailRecordAdmittedList(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // Removes every user entry (the ids are collected first, then removed).
    void RemoveUserEntries();

protected:
    ~HDBMailRecordAdmittedList() override = default;
};

class HDBMailRecordConf : public HTarget {
public:
    static constexpr const char* kClassTag = "DBMailRecordConf";
    // The size limit in KB that Reset sets.
    static constexpr int32_t kDefaultMailSizeKB = 3072;
    static constexpr uint16_t kDefaultPop3Port = 110;

    explicit HDBMailRecordConf(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // "NoField" (HasNoField) and "IsValidAdmittedUser" (any case) answer the true or the empty
    // value; every other name is a stored property.
    const HValue& GetProperty(const char* name) override;
    using HTarget::SetProperty;

    // Copies everything from source (a draft) in a fixed order: the mailbox, the six field ids
    // through the checked setters (a raise stops the copy, what was set before stays), the
    // options; then the header mappings through AddFieldHeader (rows with id 0 or no header are
    // dropped) and the admitted senders (user entries only while the source's
    // IsValidAdmittedUser holds).
    virtual void CopyFrom(HDBMailRecordConf& source);
    // Every property to its initial value ("LimittedMailSize" 3072, field ids removed,
    // "_SMTPPassword" and "MTime" untouched); the three lists emptied.
    virtual void Reset();

    // ---- Reading; a missing property reads as off, 0 or the empty text.
    bool IsValid() { return Flag("IsValid"); }
    const char* GetPOP3Server() { return Text("POP3Server"); }
    const char* GetPOP3Account() { return Text("POP3Account"); }
    const char* GetPOP3Password() { return Text("_POP3Password"); }
    // The stored text, as typed.
    const char* GetPOP3Port() { return Text("POP3Port"); }
    // The port to connect to: "POP3Port" as a number modulo 65536, 110 when that is 0.
    uint16_t GetPOP3PortNumber();
    const char* GetSMTPPassword() { return Text("_SMTPPassword"); }
    bool IsAPOP() { return Flag("APOP"); }
    int32_t GetFromFieldID() { return Long("FromFieldID"); }
    int32_t GetSubjectFieldID() { return Long("SubjectFieldID"); }
    int32_t GetDateFieldID() { return Long("DateFieldID"); }
    int32_t GetContentFieldID() { return Long("ContentFieldID"); }
    int32_t GetFileFieldID() { return Long("FileFieldID"); }
    int32_t GetMailSourceFieldID() { return Long("MailSourceFieldID"); }
    bool IsReceiveAdmittedAddress() { return Flag("ReceiveAdmittedAddress"); }
    // In KB of 1024 bytes; 0 means no limit.
    int32_t GetLimittedMailSize() { return Long("LimittedMailSize"); }
    bool IsNotDeleteServerMail() { return Flag("NotDeleteServerMail"); }
    bool IsDeleteServerMailNotAdmitted() { return Flag("DeleteServerMailNotAdmitted"); }
    // True when none of the six field ids nor any mapping's "FID" names an existing field.
    bool HasNoField();

    // ---- Writing, unchecked.
    void SetValid(bool on) { SetFlag("IsValid", on); }
    void SetPOP3Server(const char* text) { SetText("POP3Server", text); }
    void SetPOP3Account(const char* text) { SetText("POP3Account", text); }
    void SetPOP3Password(const char* text) { SetText("_POP3Password", text); }
    void SetPOP3Port(const char* text) { SetText("POP3Port", text); }
    void SetSMTPPassword(const char* text) { SetText("_SMTPPassword", text); }
    void SetAPOP(bool on) { SetFlag("APOP", on); }
    void SetReceiveAdmittedAddress(bool on) { SetFlag("ReceiveAdmittedAddress", on); }
    void SetLimittedMailSize(int32_t kb) { HTarget::SetProperty("LimittedMailSize", kb); }
    void SetNotDeleteServerMail(bool on) { SetFlag("NotDeleteServerMail", on); }
    void SetDeleteServerMailNotAdmitted(bool on) { SetFlag("DeleteServerMailNotAdmitted", on); }

    // ---- Checked field-id setters: 0 removes the property; a field missing from GetInner
    // raises 501, one of another type the setter's own code (13681 From, 13682 Subject, 13683
    // Date (String or DateTime), 13685 Content (Text), 13686 File, 13687 MailSource (File)).
    void SetFromFieldID(int32_t fid);
    void SetSubjectFieldID(int32_t fid);
    void SetDateFieldID(int32_t fid);
    void SetContentFieldID(int32_t fid);
    void SetFileFieldID(int32_t fid);
    void SetMailSourceFieldID(int32_t fid);

    // ---- Header mappings ("FieldHeaders", in insertion order).
    // Nothing for id 0 or a null or empty header; 501 for a missing field, 13684 for one that is
    // neither String nor Text; else a new mapping is appended (repeats are not checked).
    virtual void AddFieldHeader(int32_t fid, const char* header);
    void ClearFieldHeaders();
    // The "Header" of the first mapping of the field; null when none.
    const char* GetHeaderOfField(int32_t fid);
    // Made when missing (502 when it cannot be).
    HDBMailRecordFieldConfList* GetFieldHeaders();

    // ---- Admitted senders ("Admitted"). Every change first drops the user entries when
    // IsValidAdmittedUser is false, and stamps "MTime".
    // Whether an entry admits the address: a user entry (only while IsValidAdmittedUser) when
    // the user's "Mail" equals it, an address entry when its text occurs in it; both without
    // regard to ASCII case.
    bool IsAdmitted(const char* address);
    // What IsAdmitted reads: the "Mail" of each user entry that counts (empty ones left out) and
    // the text of each address entry, in the list's order.
    void CollectAdmitted(std::vector<std::string>& userMails, std::vector<std::string>& addresses);
    // Nothing for a text that is null or blank after trimming; an entry equal to the trimmed
    // text without ASCII case is kept as it is, else one is appended.
    void AddAdmittedAddress(const char* text);
    // Nothing for an unknown user or one whose trimmed "Mail" is empty; an entry of the same
    // user is kept as it is, else one is appended.
    void AddAdmittedUser(int32_t userId);
    // Removes the entry of that object id (nothing else for an unknown id).
    void RemoveAdmitted(int32_t objectId);
    void ClearAdmitted();
    HDBMailRecordAdmittedList* GetAdmitted();
    // Whether user entries still count: false when the DB root's "ConnectTime" and "MTime" are
    // both timestamps and "MTime" is the older; computed once per loaded object.
    bool IsValidAdmittedUser();

    // ---- Kept UIDs ("NotDeletedMailUIDs"), sorted by byte value without repeats.
    bool IsKeptUID(const char* uid);
    // Nothing when the text is held already.
    void AddKeptUID(const char* uid);
    void RemoveKeptUID(const char* uid);
    void ClearKeptUIDs();
    // Drops every kept UID the server no longer lists (its message is gone: nothing can fetch it
    // again).
    void KeepOnlyListedUIDs(const std::set<std::string>& listed);
    HVector* GetKeptUIDs();

    // Logs in to the POP3 server once and quits; nothing is stored. Raises 1121 when sockets
    // cannot start, HToolsException 2 when the client cannot take the account, and for a failed
    // log-in 1101 (send or receive), 1122 (host not found), 12102 (user or password refused)
    // or 13893 (any other cause).
    void TestConnection();
    // The client given the mailbox and its login. Raises 1121 when sockets cannot start and
    // HToolsException 2 when the client cannot take the account.
    void PrepareClient(CPop3Client& client);
    // The same two for a mailbox given by value (a copy read while the library was held).
    static void PrepareClientFor(CPop3Client& client, const char* server, const char* account, const char* password,
                                 uint16_t port);
    static void TestConnectionTo(const char* server, const char* account, const char* password, uint16_t port,
                                 bool apop);
    // Whether an admitted user's mail or an admitted address entry admits the address, as
    // IsAdmitted matches them.
    static bool UserMailAdmits(const char* userMail, const char* address);
    static bool AddressEntryAdmits(const char* entry, const char* address);

    // The content root the field ids refer to: the library that holds these settings.
    virtual HObject* GetInner();

protected:
    ~HDBMailRecordConf() override = default;

    // The index of the sorted kept-UID list at which uid is or would go.
    int32_t FindKeptUID(HVector& list, const char* uid, bool& found);
    void CheckedFieldId(const char* name, int32_t fid, int32_t allowed1, int32_t allowed2, int32_t error);
    // Drops the user entries when they no longer count; the list.
    HDBMailRecordAdmittedList* AdmittedForChange();
    // Stamps "MTime" and asks IsValidAdmittedUser afresh next time.
    void StampAdmitted();
    void AppendFieldHeader(int32_t fid, const char* header);
    // The copies of CopyFrom that both directions share, in their order.
    void CopyMailbox(HDBMailRecordConf& source);
    void CopyOptions(HDBMailRecordConf& source);
    void CopyAdmitted(HDBMailRecordConf& source);

    bool Flag(const char* name) { return HTarget::GetProperty(name).AsInt() != 0; }
    int32_t Long(const char* name) { return HTarget::GetProperty(name).AsInt(); }
    const char* Text(const char* name);
    void SetFlag(const char* name, bool on) { HTarget::SetProperty(name, on ? 1 : 0); }
    void SetText(const char* name, const char* text) { HTarget::SetProperty(name, text != nullptr ? text : ""); }

private:
    int32_t m_validAdmittedUser = -1;  // -1 not asked yet
    HAnswer m_answer;
};

// The copy of the settings that the settings pages edit, a child "MailRecord" of a draft object
// of the user's draft store. Its fields are those of the library named by the request's "DID".
class HDBMailRecordConfDraft : public HDBMailRecordConf {
public:
    static constexpr const char* kClassTag = "DBMailRecordConfDraft";
    explicit HDBMailRecordConfDraft(HDatabase* store) : HDBMailRecordConf(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // From the library's settings: a field id, or a mapping, is taken only when its field exists
    // in the draft's library (an id otherwise becomes 0).
    void CopyFrom(HDBMailRecordConf& source) override;
    // The checks of the settings when the id is not 0, then the mapping is appended in every
    // case: a draft may hold rows with id 0 or no header.
    void AddFieldHeader(int32_t fid, const char* header) override;
    // The library of the request's "DID".
    HObject* GetInner() override;

protected:
    ~HDBMailRecordConfDraft() override = default;
};

// Held by the process wiring for the life of the process.
struct HDBMailRecordRegistrars {
    HObjectRegister<HDBMailRecordConf> conf;
    HObjectRegister<HDBMailRecordConfDraft> draft;
    HObjectRegister<HDBMailRecordFieldConfList> fieldList;
    HObjectRegister<HDBMailRecordFieldConf> field;
    HObjectRegister<HDBMailRecordAdmittedList> admittedList;
    HObjectRegister<HDBMailRecordAdmitted> admitted;
};

// The content root's child "MailRecord" when it is a "DBMailRecordConf" (tag without case);
// null otherwise or for a null inner. By number: the library's content root for reading (a store
// already open for writing stays so).
HDBMailRecordConf* GetMailRecordConf(HObject* inner);
HDBMailRecordConf* GetMailRecordConf(int32_t library);
// The same, made as "DBMailRecordConf" when missing (the store must be open for writing; 501
// when "MailRecord" is of another kind, 502 when it cannot be made).
HDBMailRecordConf* GetOrCreateMailRecordConf(HObject* inner);
HDBMailRecordConf* GetOrCreateMailRecordConf(int32_t library);
// Removes the child "MailRecord" (nothing when absent).
void RemoveMailRecordConf(HObject* inner);
void RemoveMailRecordConf(int32_t library);
