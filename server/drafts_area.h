// The drafts area, a service of the application's system object: a guest's drafts live in the
// guests' store "users/anon", a login user's in the child "Draft" of the profile. The draft
// object of a key is created when missing; using a key of the current slot empties the next
// slot. A refused key has no draft.
#pragma once

#include "server/drafts.h"

class HDBSystem;
class HObject;

class HDraftsArea {
public:
    // system: the owner, whose stores, login user and request the area uses.
    explicit HDraftsArea(HDBSystem& system) : m_system(system) {}
    HDraftsArea(const HDraftsArea&) = delete;
    HDraftsArea& operator=(const HDraftsArea&) = delete;

    // What a draft key needs of the request, taken afresh from the system object.
    DraftContext& GetDraftContext();
    // The object below which the drafts of the request's user live; the guests' store is made
    // when missing. Null when it cannot be opened or made.
    HObject* GetDraftRoot();
    HObject* GetDraftObject(const char* keyText);
    void RemoveDraftObject(const char* keyText);
    // Of the request argument "SSID"; nothing when it is empty.
    HObject* GetRequestDraft();
    void RemoveRequestDraft();

private:
    HDBSystem& m_system;
    DraftContext m_context;
};
