// Library templates: the DB root's list "Templates" and a template's own store, which lies where
// a library's would ("tva/data/db/<id>.qel", the template's object identifier in the main store)
// and has the same root "Database". A template is a library design without records; libraries
// are made from it and it is made from a library or from an uploaded store file.
#pragma once

#include <cstdint>
#include <functional>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

class HString;

// The DB root's child "Templates": the templates in creation order.
class HDBTemplates : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBTemplates";
    explicit HDBTemplates(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // The member with that identifier when it is a "DBTemplate" (tag compared without case);
    // else null.
    class HDBTemplate* GetTemplate(int32_t id);

    // The trimmed name into out when no template other than except has it. An empty name
    // raises kNameEmpty and a taken one kTemplateNameTaken when raise is set; without raise
    // both leave out empty. Answers out's text.
    const char* CheckTemplateName(HString& out, const char* name, bool raise, HDBTemplate* except);
    // Takes the template out of the list; its store file, mirror and attachment folder go after
    // the request's commit. False when the list has no such template.
    bool RemoveTemplate(int32_t id);
    // A new template from library's store: named name (CheckTemplateName raising), with memo
    // (CheckWholeText raising) and memoHtml (the caller filters it). The library's store is
    // copied while held as a reader holds it (kStoreOpenFailed when it cannot be opened at once,
    // kTemplateCopyFailed when the copy cannot be made); the copy loses its records, record
    // indexes, creator index, "LastNumber" and mail-to-record settings, becomes a template
    // stamped by the request's user and is compacted. Its store is on disk before the call
    // returns; on any failure its file is removed again and the error raised.
    class HDBTemplate* CreateTemplateFromDatabase(int32_t library, const char* name, const HValue& memo,
                                                  const HValue& memoHtml);
    // A new template from the store file at path (a template's or a library's, of the current
    // version): named after its root's "Name", with " - 1", " - 2" ... when that is empty or
    // taken; what another installation set up is reset (rights, user lists, relations, mail
    // settings, per-user defaults), what the pages refuse is cleaned (CleanImportedContentRoot),
    // then cleanForeign runs on the root for what the layers above strip from a stranger's file. A library's store also loses its records and becomes
    // a template. kStoreOpenFailed when path is no store, kObjectMissing without a root
    // "Database", kTemplateCopyFailed when it cannot be copied; on any failure the new store
    // file is removed again.
    class HDBTemplate* ImportTemplateFile(const char* path, const std::function<void(HObject*)>& cleanForeign);

protected:
    ~HDBTemplates() override = default;

private:
    // A new "DBTemplate" appended to the list; kObjectNotCreated when it cannot be.
    class HDBTemplate* AppendTemplate();
};

// One template: stored "Name" and "Memo"; its content root is looked up in the request's open
// stores each time, never kept, so that no template holds an object of a store that was
// committed and reloaded or closed.
class HDBTemplate : public HTarget {
public:
    static constexpr const char* kClassTag = "DBTemplate";
    explicit HDBTemplate(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "Inner" (the request's mode for libraries) and "InnerRead" (read-only); then the children.
    HObject* GetObject(const char* name) override;

    // The content root of the template's store, opened on first use in mode (-1: the request's
    // mode for libraries, 1 read-only, 2 for writing; a store already open keeps its mode).
    // HServerException kStoreOpenFailed (401) when it cannot be opened.
    HObject* OpenInner(int32_t mode);
    HObject* GetInner() { return OpenInner(-1); }
    // Nothing is kept in the template: the next OpenInner asks the open stores again.
    void ForgetInner() {}
    // When the store is open for writing: commits it and drops its loaded objects (every object
    // of the template's store must be fetched again). kStoreCommitFailed (403) when the commit
    // fails; nothing when the store is not open or open read-only.
    void CloseInner();
    // The template's number: its object identifier in the main store.
    int32_t GetNumber() { return static_cast<int32_t>(GetID()); }
    // "Name" on the template and on its content root (opened for writing).
    void SetName(const char* name);
    // "Memo" on both; "MemoHtml" on the content root (the caller filters it; empty for none).
    // kTextNotWholeCharacters, nothing changed, for a memo CheckWholeText refuses.
    void SetMemo(const HValue& memo, const HValue& memoHtml);

    // A new library in folder folderId (0: the root; kObjectMissing for an unknown folder) named
    // name (trimmed; kNameEmpty, kNameTaken as CreateNamedDatabaseEntry) whose store is a copy
    // of the template's store, held as a reader holds it while it is copied (the request's own
    // open of the template is committed and closed first; kStoreCreateFailed when it cannot be
    // copied): the copy is no template any more, takes "Name" and "Memo" from the entry and
    // memoHtml as given, keeps no link or URL default of a scheme that may not be stored nor
    // what CleanImportedContentRoot removes, and is stamped as created by the request's user.
    // The new store is committed before the call returns, so that the library the request's
    // commit lists is complete on disk; on any failure its file is removed again. Answers the
    // number.
    int32_t CreateDatabase(int32_t folderId, const char* name, const HValue& memo, const HValue& memoHtml);

protected:
    ~HDBTemplate() override = default;

private:
    HObject* InnerObject() { return OpenInner(-1); }
    HObject* InnerReadObject() { return OpenInner(1); }
};

struct HDBTemplateRegistrars {
    HObjectRegister<HDBTemplates> list;
    HObjectRegister<HDBTemplate> item;
};

// The DB root's "Templates" when it is a "DBTemplates"; else null.
HDBTemplates* GetTemplates();
// The same, created as "DBTemplates" when missing (501 when a child of another kind is there).
HDBTemplates* GetOrCreateTemplates();
// Closes the template's store without committing; false when it was not open.
bool CloseTemplateStore(int32_t number);
