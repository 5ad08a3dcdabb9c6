// Small helpers that every part of the library model and the page objects share: trimmed and
// unique names, list reordering, file extensions and the masked password text.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"
#include "tktools/error_codes.h"

class HObject;
class HValue;
class HVector;

// ASCII white space off both ends, then full-width spaces (0x81 0x40) off the front and then off
// the back. ASCII blanks uncovered by the second step stay. Returns the text changed in place.
HString& TrimBlanks(HString& text);
// out = text trimmed. Raises HServerException kNameEmpty when nothing is left, and
// kTextNotWholeCharacters as CheckWholeText does for a name.
void SetTrimmedText(HString& out, const char* text);
// Raises HServerException kTextNotWholeCharacters when the text holds a control byte (with
// lines: other than tab, LF and CR) or a broken Shift_JIS character: a name or a memo that would
// make every page showing it invalid. A null text passes.
void CheckWholeText(const char* text, bool lines);

// Raises HServerException code when a member of list other than skipId has exactly the "Name"
// text (key: the property compared, default "Name"). A list that is not a collection has no
// names and raises nothing.
void CheckUniqueName(HObject* list, const char* text, HErrorCode code, uint32_t skipId, const char* key = nullptr);
// A name for a copy of item: its "Name" without a trailing " - N" is the base, then the first
// "base - N" (N from 1) that no member of list has. The number is always appended.
HString MakeUniqueName(HObject* item, HObject* list, const char* key = nullptr);
// Whether a sub-folder (relation "Folders") or library (relation "Databases") of folder other
// than skipId has the name: 0 when none. On a clash 1 when code is kNone, else code is raised.
inline constexpr HErrorCode kNoErrorCode = static_cast<HErrorCode>(0);
int32_t CheckNameFreeInFolder(HObject* folder, const char* text, HErrorCode code, uint32_t skipId);

// Reorder the value in list: nothing when it is absent or already at that end.
void MoveItemUp(HVector& list, const HValue& value);
void MoveItemDown(HVector& list, const HValue& value);
void MoveItemToTop(HVector& list, const HValue& value);
void MoveItemToBottom(HVector& list, const HValue& value);
// The object of the index-th value when it is an object reference, else null.
HObject* GetObjectItem(HVector& list, int32_t index);

// The text after the last '.' that is not a trail byte of a double-byte character; false (out
// emptied) when there is none or the '.' ends the name.
bool GetFileExtension(const char* fileName, HString& out);
// gif, png, jpg, jpeg, jpe and pjpeg, without case.
bool IsImageFileName(const char* fileName);
// gif, jpeg, jpg, jpe and png, without case: the attachments a browser shows in place.
bool IsInlineImageFileName(const char* fileName);
// Raises HServerException kNotImageFileName for any other name.
void CheckImageFileName(const char* fileName);

// What a form shows for a stored password: 15 asterisks for none, an empty one or one whose first
// byte is odd; 15 hyphens when the first byte is even.
const char* PasswordMask(const char* stored);
