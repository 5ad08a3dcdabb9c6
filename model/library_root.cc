// The root "DB", its stamps and its URL-scheme list.
#include "model/library_root.h"

#include <cstring>

#include "model/library_services.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "script/html_sanitizer.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

// Finds the root "DB" below the system object and answers what depends on it: whether an object is
// current and whether a link's scheme is allowed. StampMTime writes the request's time, and
// IsCurrentSince later compares that stamp with "ConnectTime". A link check tries the fixed
// schemes first and turns to the extra list only for others. HDBLibraryServices must be installed
// before the root, the stamps or that list are used.
HObject* GetDBRoot() { return GetChildObject(HDBLibraryServices::Require().GetSystemObject(), "DB", kKindTarget, nullptr); }

std::vector<int32_t> MemberIds(HObject* list) {
    std::vector<int32_t> ids;
    HCollection* members = AsCollection(list);
    if (members == nullptr) return ids;
    // This uses the list's own iterator, so it must not run inside another loop over the same
    // list.
    for (HIterator* it = members->GetIterator(); it != nullptr && it->HasMore();)
        if (HObject* member = it->Next()) ids.push_back(static_cast<int32_t>(member->GetID()));
    return ids;
}

HObject* GetChildOfClass(HObject* owner, const char* name, const char* tag) {
    if (owner == nullptr) return nullptr;
    HPersist* child = AsPersist(owner->GetObject(name));
    // The tag must match exactly: a class derived from the expected one, with a tag of its own,
    // also reads as absent.
    if (child == nullptr || std::strcmp(child->GetClassTag(), tag) != 0) return nullptr;
    return child;
}

HObject* GetOrCreateChild(HObject* owner, const char* name, const char* className) {
    return GetChildObject(owner, name, 0, className);
}

void StampMTime(HObject* object, const char* key) {
    if (object == nullptr) return;
    HValue now;
    now.SetTimeStamp(HDBLibraryServices::Require().GetRequestTime());
    object->SetProperty(key != nullptr ? key : "MTime", now);
}

int32_t IsCurrentSince(HObject* object, const HValue& connectTime) {
    if (object == nullptr) return 0;
    if (connectTime.GetType() != kValueTimeStamp) return 1;
    const HValue& changed = object->GetProperty("MTime");
    // Only a strictly older stamp fails: changed at 10:00 with a connect time of 10:05 gives 0,
    // while equal times or a missing "MTime" give 1.
    if (changed.GetType() == kValueTimeStamp && changed.Compare(connectTime) < 0) return 0;
    return 1;
}

int32_t IsCurrentSinceConnect(HObject* object) {
    // Tested before GetDBRoot, which raises when there is no root.
    if (object == nullptr) return 0;
    return IsCurrentSince(object, GetDBRoot()->GetProperty("ConnectTime"));
}

namespace {

// With make, "System" and its list are made when missing; without, a missing one lists nothing.
bool InExtraList(const HString& scheme, bool make) {
    HCollection* list = nullptr;
    if (make) {
        HObject* system = GetOrCreateChild(GetDBRoot(), "System", "Object");
        list = AsCollection(GetChildObject(system, "ExtraWhiteList", kKindCollection, "List"));
    } else {
        // Each step down may find nothing, and GetChildObject is avoided because it would make
        // what is missing.
        HObject* owner = HDBLibraryServices::Require().GetSystemObject();
        HObject* root = owner != nullptr ? owner->GetObject("DB") : nullptr;
        HObject* system = root != nullptr ? root->GetObject("System") : nullptr;
        list = AsCollection(system != nullptr ? system->GetObject("ExtraWhiteList") : nullptr);
        if (list == nullptr) return false;
    }
    HString listed;
    for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* item = it->Next();
        if (item == nullptr) continue;
        listed = item->GetProperty("Name").AsString();
        // Entries are kept without the colon, while scheme ends in one: the entry "tel" matches
        // "TEL:", but an entry "tel:" would become "tel::" and match nothing.
        listed += ':';
        if (scheme.CompareNoCase(listed) == 0) return true;
    }
    return false;
}

}  // namespace

namespace {

bool SchemeTextAllowed(HString text, bool useExtraList, bool make) {
    text.TrimLeft();
    int32_t colon = text.Find(':');
    if (colon < 0) return true;
    // The first ':' decides wherever it stands: "page?t=10:30" yields "page?t=10:" and is refused
    // unless listed.
    HString scheme = text.Left(colon + 1);
    for (const char* known : {"file:", "ftp:", "http:", "https:", "mailto:"})
        if (scheme.CompareNoCase(known) == 0) return true;
    return useExtraList && InExtraList(scheme, make);
}

// Both the stored text and what a browser reads from it once written into an attribute
// ("javascript&colon;..." has no ':' until the reference is decoded) must pass.
bool SchemeAllowed(const char* url, bool useExtraList, bool make) {
    // A null address becomes an empty text, which has no ':' and passes as a relative link.
    HString text(url != nullptr ? url : "");
    return SchemeTextAllowed(text, useExtraList, make) &&
           SchemeTextAllowed(UrlAsBrowserReads(text), useExtraList, make);
}

}  // namespace

// A scheme outside the fixed ones may create the list here, so the main store must then be open
// for writing.
bool IsAllowedUrlScheme(const char* url, bool useExtraList) { return SchemeAllowed(url, useExtraList, true); }

bool IsLinkUrlAllowed(const char* url) { return SchemeAllowed(url, true, false); }

