// A library store file uploaded by a user waits between two requests as a draft file: the first
// request takes the upload in under a new draft key and answers the key, the second makes
// something of the file named by that key and lets it go after its commit.
#pragma once

#include <string>

#include "tktools/error_codes.h"

class HDBSystem;
class HFileItem;

// The request's upload "File": kUploadCutShort when none came (a form sent without a file chosen
// carries an empty name), wrongExtension unless its name ends in "." and extension, letter case
// ignored.
HFileItem& RequireUploadedFile(HDBSystem& system, const char* extension, HErrorCode wrongExtension);
// key when it is a valid draft key of the request's own; else kInvalidArgument. A key of another
// user (or of another guest session) must not reach his uploads.
std::string RequireOwnDraftKey(HDBSystem& system, const std::string& key);

// The request's upload "File" (kUploadCutShort without one; kUploadNotQel unless its
// name ends in ".qel", letter case ignored) moved to the draft file of a new key (folders made;
// kInvalidArgument when any of that fails) and converted there to the current data version
// (ConvertStoreFile's errors: 401, 501, 903). Answers the key's text.
std::string TakeUploadedStoreFile(HDBSystem& system);
// The draft file of key (kInvalidArgument for an empty key, one that is no key, or one of another
// user or guest session), queued for removal with its mirror after the request's stores commit.
std::string UploadedStoreDraftPath(HDBSystem& system, const std::string& key);

// A form that makes something (a library, a template) from an upload makes it once: the draft of
// the form's key notes the number of what it made under name, and the same form sent again (a
// double click, a retry) answers that instead of making another. The number noted under name
// for key, or 0 (none, an empty key, or one that is not the request's own).
int32_t FormMadeNumber(HDBSystem& system, const std::string& key, const char* name);
// Notes number under name for key (nothing for an empty key or one not the request's own); it
// is kept with the request's commit.
void NoteFormMade(HDBSystem& system, const std::string& key, const char* name, int32_t number);
