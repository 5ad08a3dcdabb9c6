// Paths taken apart and put together, and folders walked, created and removed. Paths are
// Shift_JIS texts with '/' or '\\' separators; separator searches step by characters.
// On Linux the root is '/': it stands where the system puts a drive ("D:"), as the first
// component of a normalised path.
#pragma once

#include <cstdint>

#include "tktools/cfxcoll.h"
#include "tktools/cfxstring.h"

// What EnumerateDirectory calls for each entry when given an object.
class HDirectoryCallbackTarget {
public:
    // kind 1 for a file, 2 for a folder; 0 stops the walk.
    virtual int32_t OnDirectoryEntry(const char* path, int32_t kind) = 0;
    virtual ~HDirectoryCallbackTarget() = default;
};

using DirectoryFunction = int32_t (*)(const char* path, int32_t kind, void* userData);

struct DirectoryCallback {
    DirectoryFunction function = nullptr;
    HDirectoryCallbackTarget* object = nullptr;
    void* userData = nullptr;
    int32_t isObject = 0;

    // A null target answers 0.
    int32_t Invoke(const char* path, int32_t kind) const;
};

enum : int32_t { kListFiles = 1, kListDirectories = 2, kListBoth = 3 };

int32_t GetDirectoryName(const char* path, HString& out);
int32_t GetDirectoryName(const HString& path, HString& out);
// Always a folder ending in a backslash, in the system's form ("\srv\cgi\" for /srv/cgi/db).
int32_t GetAbsoluteDirectory(const char* path, HString& out);
// The platform's system folder; on Linux its root.
int32_t GetWindowsDirectoryPath(HString& out);
int32_t SplitPath(const char* path, HStringList& list);
int32_t NormalizePath(const char* path, HStringList& list);
int32_t GetCanonicalPath(const char* path, HString& out);
// -1 not both normalisable and absolute, 0 same, 1 they part, 2 path1 leads path2, 3 the reverse.
int32_t GetCommonPath(const char* path1, const char* path2, HString& out);
// A folder path typed by an administrator, in place: trimmed of blanks (tab, LF, VT, FF, CR,
// space), backslashes only, no doubled separator and no trailing one (a trailing second byte
// 0x5C of a double-byte character stays).
void NormalizeWindowsPath(HBaseString& path);
int32_t IsDirectory(const char* path);
int32_t MakeDirectory(const char* path, int32_t recursive);
int32_t DeleteDirectory(const char* path, int32_t recursive);
// Never follows a symbolic link: a link inside is removed as a link.
int32_t DeleteDirectoryContents(const char* path);
int32_t EnumerateDirectory(const char* pattern, int32_t flags, DirectoryFunction function, void* userData);
int32_t EnumerateDirectory(const char* pattern, int32_t flags, HDirectoryCallbackTarget* object);
int32_t ListDirectory(const char* pattern, HStringList* list, int32_t flags);
int32_t IsSafeFileName(const char* name);
