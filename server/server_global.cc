// Object look-ups by name and the text helpers of the server.
#include "server/server_global.h"

#include <cstdio>
#include <cstring>

#include "objstore/database.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// The lead-byte range of these helpers ends at 0xEF (user-defined characters above it are
// treated as single bytes).
bool IsLeadByteToEF(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }

bool Answers(HObject* object, int32_t kind) { return object != nullptr && object->QueryKind(kind) != nullptr; }

// Appends the dots: three as "...", otherwise that many full stops up to five.
void AppendDots(HBaseString& out, int32_t dots) {
    // Zero or a negative count adds nothing, and 7 adds five stops.
    if (dots == 3) {
        out.Append("...");
        return;
    }
    for (int32_t i = 0; i < dots && i < 5; ++i) out.AppendChar('.');
}

// Takes count bytes from text (which starts on a character), adjusting a cut inside a
// double-byte character; -1 when the text ends first.
int32_t CutLength(const char* text, int32_t count, int32_t dropSplit) {
    // The walk has to begin at the start of the text, because a second byte can have the value of
    // a lead byte and cannot be told apart alone. For "A", 0x82, 0xA0, "B" and count 2 it ends
    // with trail set, so the result is 1 with dropSplit and 3 without.
    bool trail = false;
    for (int32_t i = 0; i < count; ++i) {
        if (text[i] == '\0') return -1;
        unsigned char c = static_cast<unsigned char>(text[i]);
        trail = !trail && IsLeadByteToEF(c);
    }
    // A text of exactly count bytes gives -1 as well: nothing would be cut, so the callers take it
    // whole and add no dots.
    if (text[count] == '\0') return -1;
    // trail is set when the byte at count is the second byte of a character begun before it.
    if (!trail) return count;
    return dropSplit ? count - 1 : count + 1;
}

}  // namespace

// The object is made in the database that holds the owner, so an owner that is not persistent or
// has no database is refused. The result is not null, but it is not attached to the owner yet;
// that step is the caller's.
HObject* CreateObjectOfClass(const char* className, HObject* owner) {
    HPersist* stored = AsPersist(owner);
    if (stored == nullptr || stored->GetDatabase() == nullptr || className == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    HPersist* created = stored->GetDatabase()->CreateObject(className);
    if (created == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return created;
}

// A child that exists is returned without a look at className, and one of the wrong kind raises an
// error instead of being replaced. With a null className this is a pure look-up that throws on a
// miss; kind 0 accepts whatever is there.
HObject* GetChildObject(HObject* owner, const char* name, int32_t kind, const char* className) {
    if (owner == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (HObject* child = owner->GetObject(name)) {
        if (kind == 0 || Answers(child, kind)) return child;
        throw HServerException(HErrorCode::kObjectMissing);
    }
    if (className == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (!Answers(owner, kKindPersist)) throw HServerException(HErrorCode::kObjectNotCreated);
    HObject* created = CreateObjectOfClass(className, owner);
    // These checks come before SetObject, so the owner does not get a child of the wrong kind. A
    // relation is refused because it needs the reverse name and relation kind that
    // GetOrCreateRelation hands to SetRelation.
    if (Answers(created, kKindRelation)) throw HServerException(HErrorCode::kObjectNotCreated);
    if (kind != 0 && !Answers(created, kind)) throw HServerException(HErrorCode::kObjectNotCreated);
    if (!owner->SetObject(name, created)) throw HServerException(HErrorCode::kObjectNotCreated);
    return created;
}

HObject* GetOrCreateRelation(HObject* owner, const char* name, int32_t relationKind, const char* reverseName,
                             const char* className) {
    HTarget* target = AsTarget(owner);
    if (target == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (HObject* found = target->FindRelation(name, relationKind)) return found;
    if (reverseName == nullptr || className == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Only these three kinds are made on demand; for another kind a missing relation stays an
    // error.
    if (relationKind != MemberList && relationKind != PeerList && relationKind != KeyedMemberList)
        throw HServerException(HErrorCode::kObjectMissing);
    HObject* created = CreateObjectOfClass(className, owner);
    if (!target->SetRelation(name, created, reverseName, relationKind)) throw HServerException(HErrorCode::kObjectNotCreated);
    return created;
}

// A miss throws here, as does a member of the wrong kind, so callers need no null test;
// FindListItemByName returns null instead.
HObject* GetListItemById(HObject* list, int32_t id, int32_t kind) {
    HCollection* collection = AsCollection(list);
    if (collection == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HObject* member = collection->GetByID(id);
    if (member == nullptr || (kind != 0 && !Answers(member, kind))) throw HServerException(HErrorCode::kObjectMissing);
    return member;
}

// Compares byte for byte, so case counts, and returns the first match in iterator order. A null
// text is taken as "" and finds a member whose property is empty; skipId 0 skips nobody.
HObject* FindListItemByName(HObject* list, const char* text, const char* key, uint32_t skipId) {
    HCollection* collection = AsCollection(list);
    if (collection == nullptr) return nullptr;
    if (key == nullptr) key = "Name";
    if (text == nullptr) text = "";
    for (HIterator* it = collection->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* member = it->Next();
        if (member == nullptr || (skipId != 0 && member->GetID() == skipId)) continue;
        if (std::strcmp(member->GetProperty(key).AsString(), text) == 0) return member;
    }
    return nullptr;
}

// maxBytes limits the text alone and the dots come on top. With 10 bytes and three dots a cut
// inside a character gives 12 bytes when keepWhole is set and 14 when it is 0.
void TruncateWithDots(const char* text, int32_t maxBytes, HBaseString& out, int32_t dots, int32_t keepWhole) {
    if (text == nullptr) text = "";
    if (maxBytes < 0) maxBytes = 0;
    int32_t taken = CutLength(text, maxBytes, keepWhole);
    if (taken < 0) {
        out.Assign(text);
        return;
    }
    out.Assign(text, taken);
    AppendDots(out, dots);
}

// Returns the bytes of text put into out, without the dots and without a byte skipped at the
// start. A start past the end gives an empty out and 0.
int32_t TruncateMiddleWithDots(const char* text, int32_t start, int32_t count, HBaseString& out, int32_t dots,
                               int32_t dropSplit) {
    if (text == nullptr) text = "";
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    // Find where start falls, never walking past the end of the text.
    bool trail = false;
    int32_t i = 0;
    for (; i < start && text[i] != '\0'; ++i)
        trail = !trail && IsLeadByteToEF(static_cast<unsigned char>(text[i]));
    // For "A", 0x82, 0xA0, "B" and start 2 the part begins at "B", since CutLength needs a text
    // that starts on a character.
    if (i == start && trail && text[i] != '\0') ++i;  // start sat on a second byte
    const char* from = text + i;
    int32_t taken = CutLength(from, count, dropSplit);
    if (taken < 0) {
        out.Assign(from);
        return static_cast<int32_t>(std::strlen(from));
    }
    out.Assign(from, taken);
    AppendDots(out, dots);
    return taken;
}

// out must have room for three bytes per input byte and the closing zero, 3 * length + 1.
void UrlEncodeText(const char* text, char* out, int32_t length) {
    static const char kHex[] = "0123456789ABCDEF";
    char* o = out;
    auto escape = [&o](unsigned char c) {
        *o++ = '%';
        *o++ = kHex[c >> 4];
        *o++ = kHex[c & 15];
    };
    for (int32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Both bytes are escaped even when the second is a plain letter: 0x83 0x41 becomes
        // "%83%41". A lead byte that ends the text has no partner and is escaped alone below.
        if (IsLeadByteToEF(c) && i + 1 < length) {
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            *o++ = static_cast<char>(c);
        } else if (c == ' ') {
            *o++ = '+';
        } else {
            escape(c);
        }
    }
    *o = '\0';
}

void NormalizeWindowsPath(HBaseString& path) {
    static const char kBlanks[] = "\t\n\v\f\r ";
    const char* text = path.GetText();
    int32_t begin = 0, end = path.GetLength();
    while (begin < end && std::strchr(kBlanks, text[begin]) != nullptr) ++begin;
    while (end > begin && std::strchr(kBlanks, text[end - 1]) != nullptr) --end;
    if (begin > 0 || end < path.GetLength()) {
        // text points into path, so the trimmed part is built in a string of its own before path
        // is assigned.
        HString kept(text + begin, end - begin);
        path.Assign(kept);
    }
    // Slashes are turned first so that mixed runs collapse too: a slash followed by a backslash
    // becomes a pair, which the loop below reduces to one.
    path.ReplaceChar('/', '\\');
    while (path.Find("\\\\") >= 0) path.Replace("\\\\", "\\");
    // After the collapse at most one separator is left at the end, so one cut is enough.
    if (path.GetLastChar() == '\\') path.Truncate(path.GetLength() - 1);
}
