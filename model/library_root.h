// The library model's root "DB" in the main store and what hangs on it for everybody: stamps,
// the connect time, the allowed URL schemes, and the two child lookups that every Part of the
// model uses ("that child when it has this class", "that child, made when missing").
#pragma once

#include <cstdint>
#include <vector>

#include "tktools/cfxstring.h"

class HObject;
class HValue;

// LongValue and TextValue for the property setters are in tktools/value.h.

// The system object's child "DB". Raises HServerException kObjectMissing when there is none.
HObject* GetDBRoot();

// The object ids of a list's members in list order (empty for no list): walks that close each
// member's store as they go take the numbers first.
std::vector<int32_t> MemberIds(HObject* list);
// The child name of owner when it is a stored object whose class tag is tag; else null. A child
// of another class reads as absent, so a stray object never passes for the expected one.
HObject* GetChildOfClass(HObject* owner, const char* name, const char* tag);
// The child name of owner, created as className when missing (raises as GetChildObject: 501
// when it is of another kind, 502 when it cannot be made).
HObject* GetOrCreateChild(HObject* owner, const char* name, const char* className);

// Sets the timestamp property key (default "MTime") of object to the request's time. Nothing for
// a null object.
void StampMTime(HObject* object, const char* key = nullptr);
// 0 for no object; 1 when "DB" holds no timestamp "ConnectTime"; 0 when the object's "MTime" is
// a timestamp older than it; else 1.
int32_t IsCurrentSinceConnect(HObject* object);
// The same test against a given connect time value (the DB root's "ConnectTime").
int32_t IsCurrentSince(HObject* object, const HValue& connectTime);

// Whether the address may be stored as a link: no ':' (a relative link), one of file:, ftp:,
// http:, https:, mailto: in any case, or, with useExtraList, a scheme named in "DB" → "System"
// → "ExtraWhiteList" (both made when missing). Leading white space is ignored. The text is
// checked as stored and as a browser reads it (references decoded, tab, CR and LF removed,
// leading control bytes dropped); both must pass.
bool IsAllowedUrlScheme(const char* url, bool useExtraList);
// The same test with the extra list, which is only read here, never made: for showing a stored
// link and for the paths that store one while the main store may be open for reading only.
bool IsLinkUrlAllowed(const char* url);
