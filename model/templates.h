// Library templates as far as the index repair reaches them: the DB root's list "Templates" and
// a template's own store, which lies where a library's would ("tva/data/db/<id>.qel", the
// template's object identifier in the main store) and has the same root "Database".
#pragma once

#include <cstdint>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

// The DB root's child "Templates": the templates in creation order.
class HDBTemplates : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBTemplates";
    explicit HDBTemplates(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // The member with that identifier when it is a "DBTemplate" (tag compared without case);
    // else null.
    class HDBTemplate* GetTemplate(int32_t id);

protected:
    ~HDBTemplates() override = default;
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
// A new library in folder folderId (0: the root; kObjectMissing for an unknown folder) named
// name (trimmed; kNameEmpty, kNameTaken as CreateNamedDatabaseEntry) whose store is a copy of
// the template's store file (kStoreCreateFailed when it cannot be copied): the copy is no
// template any more, takes "Name" and "Memo" from the entry and memoHtml as given, keeps no link
// or URL default of a scheme that may not be stored, and is stamped as created by the request's
// user. The new store is committed before the call returns, so that the library the request's
// commit lists is complete on disk; on any failure its file is removed again. Answers the number.
int32_t CreateDatabaseFromTemplate(HDBTemplate& item, int32_t folderId, const char* name, const HValue& memo,
                                   const HValue& memoHtml);
// Closes the template's store without committing; false when it was not open.
bool CloseTemplateStore(int32_t number);
