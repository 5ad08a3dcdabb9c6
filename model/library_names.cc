// Names, lists, extensions and masks of the library model.
#include "model/library_names.h"

#include <cstring>
#include <initializer_list>

#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// Trims and checks names, finds clashes in lists, moves values within a list, reads file
// extensions and picks the text shown for a password. A new name goes through SetTrimmedText
// first, because the clash checks do not trim what they are given. Those checks and the copy
// naming all rest on FindListItemByName, and the image tests all rest on GetFileExtension. Nothing
// here keeps state between calls.
constexpr char kFullWidthSpace[] = "\x81\x40";  // "　"

const char* KeyOr(const char* key) { return key != nullptr ? key : "Name"; }

bool ListHasName(HObject* list, const char* text, const char* key, uint32_t skipId) {
    return FindListItemByName(list, text, key, skipId) != nullptr;
}

// Whether "text" is "base - digits" with digits only after the last blank.
bool SplitCopyNumber(const HString& text, HString& base) {
    // "Report - 3" has its last blank at 8: the head is "Report -" and the base "Report". A blank
    // below 2 leaves no room for the " -" that must precede it.
    int32_t blank = text.ReverseFind(' ');
    if (blank < 2 || blank + 1 >= text.GetLength()) return false;
    if (!IsDigits(text.GetText() + blank + 1)) return false;
    HString head = text.Left(blank);
    // Comparing bytes is enough, since neither a blank nor '-' can be the trail byte of a
    // Shift_JIS character.
    if (head.GetLength() < 2 || std::strcmp(head.GetText() + head.GetLength() - 2, " -") != 0) return false;
    base = head.Left(head.GetLength() - 2);
    return true;
}

bool RelationHasName(HObject* folder, const char* relation, const char* text, uint32_t skipId) {
    HTarget* target = AsTarget(folder);
    if (target == nullptr) return false;
    HObject* list = target->FindRelation(relation, RelationKind::MemberList);
    return list != nullptr && ListHasName(list, text, "Name", skipId);
}

}  // namespace

HString& TrimBlanks(HString& text) {
    text.Trim();
    while (text.GetLength() >= 2 && std::memcmp(text.GetText(), kFullWidthSpace, 2) == 0) text.Delete(0, 2);
    // A trailing 0x81 0x40 could be the trail of a character whose own trail byte is 0x81; walk
    // the characters so that only whole full-width spaces are cut.
    for (;;) {
        int32_t last = -1;
        const char* p = text.GetText();
        // With the bytes 83 81 40 the last character starts at 2, so last + 2 is 4 and not the
        // length 3: the '@' stays, although the text ends in 81 40. A lead byte with nothing after
        // it counts as one byte, which keeps the walk inside the text.
        for (int32_t i = 0; i < text.GetLength();) {
            last = i;
            i += IsSjisLeadByte(static_cast<unsigned char>(p[i])) && i + 1 < text.GetLength() ? 2 : 1;
        }
        if (last < 0 || last + 2 != text.GetLength() || std::memcmp(p + last, kFullWidthSpace, 2) != 0) break;
        text.Truncate(last);
    }
    return text;
}

void SetTrimmedText(HString& out, const char* text) {
    out = text != nullptr ? text : "";
    // Tested after trimming, so a null text and one of blanks alone are refused alike.
    if (TrimBlanks(out).IsEmpty()) throw HServerException(HErrorCode::kNameEmpty);
    CheckWholeText(out.GetText(), false);
}

void CheckWholeText(const char* text, bool lines) {
    if (text != nullptr && !IsWholeSjisText(text, static_cast<int32_t>(std::strlen(text)), lines))
        throw HServerException(HErrorCode::kTextNotWholeCharacters);
}

void CheckUniqueName(HObject* list, const char* text, HErrorCode code, uint32_t skipId, const char* key) {
    if (ListHasName(list, text, KeyOr(key), skipId)) throw HServerException(code);
}

HString MakeUniqueName(HObject* item, HObject* list, const char* key) {
    HString name(item != nullptr ? item->GetProperty(KeyOr(key)).AsString() : "");
    HString base;
    if (!SplitCopyNumber(name, base)) base = name;
    HString candidate;
    // Counting restarts at 1 whatever number the item has: a copy of "Report - 3" becomes "Report
    // - 1" when that is free.
    for (int32_t n = 1;; ++n) {
        candidate.Format("%s - %d", base.GetText(), n);
        if (!ListHasName(list, candidate.GetText(), KeyOr(key), 0)) return candidate;
    }
}

int32_t CheckNameFreeInFolder(HObject* folder, const char* text, HErrorCode code, uint32_t skipId) {
    // Sub-folders and libraries share one set of names, so a library clashes with a sub-folder
    // too.
    if (!RelationHasName(folder, "Folders", text, skipId) && !RelationHasName(folder, "Databases", text, skipId))
        return 0;
    if (code == kNoErrorCode) return 1;
    throw HServerException(code);
}

namespace {

void MoveTo(HVector& list, const HValue& value, int32_t from, int32_t to) {
    // The caller's value may refer to the very element that RemoveAt takes out, so it is copied
    // first.
    HValue copy(value);
    list.RemoveAt(from);
    // The target position counts in the shortened list: moving A down in A, B, C leaves B, C, and
    // inserting at 1 gives B, A, C.
    list.InsertAt(to, copy);
}

}  // namespace

void MoveItemUp(HVector& list, const HValue& value) {
    int32_t at = list.Find(value);
    // One test covers both an absent value (-1) and one already first (0).
    if (at > 0) MoveTo(list, value, at, at - 1);
}

void MoveItemDown(HVector& list, const HValue& value) {
    int32_t at = list.Find(value);
    if (at >= 0 && at + 1 < list.GetCount()) MoveTo(list, value, at, at + 1);
}

void MoveItemToTop(HVector& list, const HValue& value) {
    int32_t at = list.Find(value);
    if (at > 0) MoveTo(list, value, at, 0);
}

void MoveItemToBottom(HVector& list, const HValue& value) {
    int32_t at = list.Find(value);
    if (at >= 0 && at + 1 < list.GetCount()) MoveTo(list, value, at, -1);
}

HObject* GetObjectItem(HVector& list, int32_t index) {
    const HValue& item = list.GetAt(index);
    return static_cast<HObject*>(item.GetPointer());
}

bool GetFileExtension(const char* fileName, HString& out) {
    out = "";
    if (fileName == nullptr) return false;
    int32_t dot = StrFindLastChar(fileName, '.');
    // "photo." has no extension, while ".gif" has "gif" and "a.tar.gz" has "gz".
    if (dot < 0 || fileName[dot + 1] == '\0') return false;
    out = fileName + dot + 1;
    return true;
}

namespace {

bool HasExtensionAmong(const char* fileName, std::initializer_list<const char*> known) {
    HString extension;
    if (!GetFileExtension(fileName, extension)) return false;
    for (const char* word : known)
        if (extension.CompareNoCase(word) == 0) return true;
    return false;
}

}  // namespace

bool IsImageFileName(const char* fileName) {
    return HasExtensionAmong(fileName, {"gif", "png", "jpg", "jpeg", "jpe", "pjpeg"});
}

bool IsInlineImageFileName(const char* fileName) {
    // "pjpeg" is not among these, so a name can pass CheckImageFileName and still fail here.
    return HasExtensionAmong(fileName, {"gif", "jpeg", "jpg", "jpe", "png"});
}

void CheckImageFileName(const char* fileName) {
    if (!IsImageFileName(fileName)) throw HServerException(HErrorCode::kNotImageFileName);
}

const char* PasswordMask(const char* stored) {
    // The null and empty tests must precede the look at the first byte. 'a' (0x61) is odd and
    // gives asterisks, 'b' (0x62) hyphens; both texts have 15 characters whatever the stored
    // length.
    if (stored == nullptr || stored[0] == '\0' || (static_cast<unsigned char>(stored[0]) & 1) != 0)
        return "***************";
    return "---------------";
}
