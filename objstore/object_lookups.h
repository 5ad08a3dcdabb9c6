// Process-wide look-ups that walk the object store by name (their failures are the error
// codes 501 and 502 users see).
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"

class HObject;
enum class RelationKind : int32_t;

// The child name of owner, of the kind asked (0: any). A missing child is created as a new
// object of className in owner's store when a class is given. 501: missing or of another kind;
// 502: it could not be created or attached. In a store opened for reading the new object is left
// unattached: an empty stand-in that refuses changes and that the store forgets at its close.
HObject* GetChildObject(HObject* owner, const char* name, int32_t kind, const char* className);
// The object relation name of owner points to; only the owned kinds (MemberList, PeerList,
// KeyedMemberList) are created, unattached in a store opened for reading as GetChildObject.
HObject* GetOrCreateRelation(HObject* owner, const char* name, RelationKind relationKind, const char* reverseName,
                             const char* className);
// A new object of the class tag in owner's store; 502 when owner is not stored or the tag is
// not registered.
HObject* CreateObjectOfClass(const char* className, HObject* owner);
// The member id of a stored list; 501 when missing or of another kind.
HObject* GetListItemById(HObject* list, int32_t id, int32_t kind);
// The first member whose property key (default "Name") has exactly the text; skipId (when not
// 0) is passed over. Null when none.
HObject* FindListItemByName(HObject* list, const char* text, const char* key, uint32_t skipId);
