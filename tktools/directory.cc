// Path texts, canonical paths, and folder walks, creation and removal on the platform layer.
// The walks work with full paths instead of changing the current directory.
#include "tktools/directory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/share_file.h"
#include "tktools/cfxfile.h"

namespace {

// Offsets of every separator that is a character of its own, in order.
std::vector<int32_t> SeparatorOffsets(const char* text, int32_t length) {
    // A double-byte character may have 0x5C as its second byte, so the scan steps by characters
    // and the offsets are safe cut points.
    std::vector<int32_t> out;
    for (int32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The second byte is skipped only when it lies inside length; a lead byte standing last
        // falls through to the separator test.
        if (IsSjisLeadByte(c) && i + 1 < length) ++i;
        else if (IsPathSeparator(c)) out.push_back(i);
    }
    return out;
}

bool IsDriveRoot(const char* path) {
    unsigned char c = static_cast<unsigned char>(path[0]);
    // The tests run left to right, so a short text stops at its NUL before a later byte is read.
    return IsAsciiLetter(c) && path[1] == ':' && IsPathSeparator(path[2]);
}

bool ReadCurrentDirectory(HString& out) {
    char cwd[PATH_MAX];
    // getcwd fails when the folder has been removed or its path does not fit; out is then left as
    // it was.
    if (!::getcwd(cwd, sizeof cwd)) return false;
    out.Assign(cwd, -1);
    return true;
}

int AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool EqualNoCase(const HString& a, const HString& b) {
    // Equal lengths are a precondition of the loop, which indexes both texts with one counter.
    if (a.GetLength() != b.GetLength()) return false;
    const char* x = a.GetText();
    const char* y = b.GetText();
    for (int32_t i = 0; i < a.GetLength(); ++i)
        if (AsciiLower(static_cast<unsigned char>(x[i])) != AsciiLower(static_cast<unsigned char>(y[i]))) return false;
    return true;
}

std::vector<HString> ToVector(const HStringList& list) {
    // The copy gives access by index, which the comparison and joining of path components need.
    std::vector<HString> out;
    for (auto pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
    return out;
}

void JoinCanonical(const std::vector<HString>& parts, size_t count, HString& out) {
    out.Assign("", 0);
    for (size_t i = 0; i < count; ++i) {
        // The Linux root is itself the component "/", so "/" and "srv" join to "/srv" and not
        // "//srv".
        if (i > 0 && !IsPathSeparator(out.GetLastChar())) out.AppendChar('/');
        out.Append(parts[i].GetText(), parts[i].GetLength());
    }
    // A single component is a root or a drive, and gets its separator back: "D:" becomes "D:/",
    // while "/" stays. A count of 0 leaves out empty.
    if (count == 1 && !IsPathSeparator(out.GetLastChar())) out.AppendChar('/');
}

bool Exists(const char* path) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return ::stat(platform::NativePath(path).c_str(), &st) == 0;
}

// The mode is narrowed by the process umask. A folder that already exists is a failure here, so
// callers test for it first.
bool CreateOne(const char* path) { return ::mkdir(platform::NativePath(path).c_str(), 0777) == 0; }

}  // namespace

int32_t DirectoryCallback::Invoke(const char* path, int32_t kind) const {
    // isObject, not the pointers, picks the target, so a null object is answered with 0 and does
    // not fall back to function.
    if (isObject) return object ? object->OnDirectoryEntry(path, kind) : 0;
    return function ? function(path, kind, userData) : 0;
}

int32_t GetDirectoryName(const char* path, HString& out) {
    if (!path) return 0;
    // Without a separator there is no folder part: the answer is 0 and out keeps its old text.
    // "/srv/db" gives offset 4 and so "/srv"; "/srv" gives offset 0 and so "/".
    const char* found = SjisFindLastSeparator(path);
    if (!found) return 0;
    int32_t sep = static_cast<int32_t>(found - path);
    // A root keeps its separator: "/" alone, or a drive with its separator.
    if (sep == 0) out.Assign(path, 1);
    else if (sep == 2 && IsDriveRoot(path)) out.Assign(path, 3);
    else out.Assign(path, sep);
    return 1;
}

int32_t GetDirectoryName(const HString& path, HString& out) { return GetDirectoryName(path.GetText(), out); }

int32_t GetAbsoluteDirectory(const char* path, HString& out) {
    out.Assign("", 0);
    // A relative or null path starts from the current directory, closed with a separator so that
    // the folder part can follow directly.
    if (!path || !IsAbsolutePath(path)) {
        if (!ReadCurrentDirectory(out)) return 0;
        if (!IsPathSeparator(out.GetLastChar())) out.AppendChar('/');
    }
    if (path) {
        const char* found = SjisFindLastSeparator(path);
        int32_t sep = found ? static_cast<int32_t>(found - path) : -1;
        // Only the part up to the last separator is added, so a final name is dropped: "cgi/db"
        // under /srv gives "/srv/cgi/". For "./db" nothing is added, since the current directory
        // already stands there. A ".." is kept as written.
        if (sep >= 0 && !(sep == 1 && path[0] == '.')) out.Append(path, sep + 1);
    }
    out.ReplaceChar('/', '\\');
    return 1;
}

int32_t GetWindowsDirectoryPath(HString& out) {
    out.Assign("/", 1);
    return 1;
}

int32_t SplitPath(const char* path, HStringList& list) {
    // The list is emptied before the input is checked, so a failed call leaves no old components
    // in it.
    list.RemoveAll();
    if (!path || !*path) return 0;
    int32_t length = static_cast<int32_t>(std::strlen(path));
    int32_t start = 0;
    std::vector<int32_t> seps = SeparatorOffsets(path, length);
    // The end of the text acts as one more separator, which brings the last component through the
    // same loop.
    seps.push_back(length);
    for (int32_t sep : seps) {
        // Empty components are dropped: "/a//b/" gives "a" and "b". A path of separators alone
        // gives an empty list and still returns 1.
        if (sep > start) list.AddTail(path + start, sep - start);
        start = sep + 1;
    }
    return 1;
}

int32_t NormalizePath(const char* path, HStringList& list) {
    list.RemoveAll();
    if (!path || !*path) return 0;
    HString full;
    if (IsAbsolutePath(path)) {
        full.Assign(path, -1);
    } else {
        if (!ReadCurrentDirectory(full)) return 0;
        // If the current directory is "/", this makes a doubled separator, which SplitPath drops
        // again.
        full.AppendChar('/');
        full.Append(path, -1);
    }
    // Only separator backslashes: a second byte 0x5C belongs to its character.
    HString slashed(platform::NativePath(full.GetText()).c_str());
    HStringList parts;
    // SplitPath loses the leading separator, so the root has to be put into list separately.
    SplitPath(slashed.GetText(), parts);
    // The Linux root stands first where the system has its drive, so that ".." cannot climb
    // above it and the canonical form comes out absolute.
    if (slashed.GetText()[0] == '/') list.AddTail("/", 1);
    // GetNext moves pos on before the component is used, so the loop ends after the last one.
    for (auto pos = parts.GetHeadPosition(); pos;) {
        const HString& part = parts.GetNext(pos);
        if (part.Compare("..", 0) == 0) {
            // The first entry is the root or drive and must stay. "/../x" meets ".." with one
            // entry in the list, so the whole path is refused, not clamped to the root.
            if (list.GetCount() <= 1) {  // never above the root (or drive)
                list.RemoveAll();
                return 0;
            }
            // A ".." takes back the component before it, on the text alone: "/a/../b" ends as "/"
            // and "b".
            list.RemoveAt(list.GetTailPosition());
        } else if (part.Compare(".", 0) != 0) {
            list.AddTail(part);
        }
    }
    return list.GetCount() > 0 ? 1 : 0;
}

int32_t GetCanonicalPath(const char* path, HString& out) {
    HStringList list;
    // out is written only after the path has been normalised, so a failure leaves it unchanged.
    if (!NormalizePath(path, list)) return 0;
    std::vector<HString> parts = ToVector(list);
    JoinCanonical(parts, parts.size(), out);
    return 1;
}

int32_t GetCommonPath(const char* path1, const char* path2, HString& out) {
    HStringList list1, list2;
    if (!path1 || !path2 || !IsAbsolutePath(path1) || !IsAbsolutePath(path2)) return -1;
    // On -1 out is not touched; from here on it is always rewritten.
    if (!NormalizePath(path1, list1) || !NormalizePath(path2, list2)) return -1;
    std::vector<HString> a = ToVector(list1), b = ToVector(list2);
    // Components are compared whole, so "/srv/ab" and "/srv/abc" share only "/srv".
    size_t common = 0;
    while (common < a.size() && common < b.size() && EqualNoCase(a[common], b[common])) ++common;
    out.Assign("", 0);
    // With nothing in common, as on two drives, out is empty and the answer is still 1.
    if (common == 0) return 1;
    // The common part takes its spelling from path1, since letter case is ignored in the
    // comparison. "/srv/a" and "/srv/b/c" share two components, giving "/srv" and the answer 1.
    JoinCanonical(a, common, out);
    if (common == a.size() && common == b.size()) return 0;
    if (common == a.size()) return 2;
    if (common == b.size()) return 3;
    return 1;
}

void NormalizeWindowsPath(HBaseString& path) {
    static const char kBlanks[] = "\t\n\v\f\r ";
    const char* text = path.GetText();
    // The blanks all lie below 0x40, where Shift_JIS second bytes begin, so trimming byte by byte
    // from the end cannot split a character.
    int32_t begin = 0, end = path.GetLength();
    while (begin < end && std::strchr(kBlanks, text[begin]) != nullptr) ++begin;
    while (end > begin && std::strchr(kBlanks, text[end - 1]) != nullptr) --end;
    if (begin > 0 || end < path.GetLength()) {
        // text points into path's own buffer, so the trimmed part is copied out before path is
        // assigned.
        HString kept(text + begin, end - begin);
        path.Assign(kept);
    }
    path.ReplaceChar('/', '\\');
    while (path.Find("\\\\") >= 0) path.Replace("\\\\", "\\");
    // Runs of separators are already folded into one, so removing one is enough. A path that is a
    // lone separator becomes empty.
    if (path.GetLastChar() == '\\') path.Truncate(path.GetLength() - 1);
}

int32_t IsDirectory(const char* path) {
    // stat follows links, so a link to a folder counts as a folder here, while Enumerate reports
    // the same link as a file.
    struct stat st {};
    return path && ::stat(platform::NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int32_t MakeDirectory(const char* path, int32_t recursive) {
    if (!path || !*path) return 0;
    // An existing folder is a success, so a repeated call does no harm.
    if (IsDirectory(path)) return 1;
    if (!recursive) return CreateOne(path) ? 1 : 0;

    int32_t length = static_cast<int32_t>(std::strlen(path));
    // first is the offset of the root's separator: 2 in "D:/a", 0 in "/a". The walk upwards stops
    // there, so the root is never created.
    int32_t first = IsAbsolutePath(path) && !IsPathSeparator(path[0]) ? 2 : 0;  // after "D:"
    std::vector<int32_t> seps = SeparatorOffsets(path, length);
    // Without this, "a/b/" would list "a/b" as its own parent, and the last creation would fail
    // because the folder exists.
    if (!seps.empty() && seps.back() == length - 1) seps.pop_back();  // one trailing separator
    std::vector<HString> missing;  // topmost first
    // The walk goes from the deepest parent up to the first that exists. For "/srv/a/b/c" with
    // only /srv present, missing becomes "/srv/a", "/srv/a/b".
    for (auto it = seps.rbegin(); it != seps.rend(); ++it) {
        if (*it <= first) break;  // the root itself
        HString parent(path, *it);
        if (Exists(parent.GetText())) break;
        missing.insert(missing.begin(), parent);
    }
    for (size_t i = 0; i < missing.size(); ++i) {
        if (!CreateOne(missing[i].GetText())) {
            // For i equal to 0 nothing has been created yet. Later, missing.front() is the topmost
            // new folder, and removing it takes the new ones below it along.
            if (i > 0) DeleteDirectory(missing.front().GetText(), 1);
            return 0;
        }
    }
    if (CreateOne(path)) return 1;
    // Never leave a partly created chain behind.
    if (!missing.empty()) DeleteDirectory(missing.front().GetText(), 1);
    return 0;
}

int32_t DeleteDirectory(const char* path, int32_t recursive) {
    if (!path || !*path) return 0;
    // rmdir accepts only an empty folder, so the contents go first; if that fails, the folder
    // itself is left standing.
    if (recursive && !DeleteDirectoryContents(path)) return 0;
    return ::rmdir(platform::NativePath(path).c_str()) == 0 ? 1 : 0;
}

int32_t DeleteDirectoryContents(const char* path) {
    if (!path || !*path) return 0;
    return platform::RemoveDirectoryContents(path) ? 1 : 0;
}

namespace {

// Bytes of the character at p: two for a Shift_JIS lead byte followed by another byte.
size_t CharBytes(const char* p) {
    // A lead byte just before the NUL counts as one byte, so a step never passes the terminator.
    return IsSjisLeadByte(static_cast<unsigned char>(p[0])) && p[1] ? 2 : 1;
}

// The system's masks: '*' is any run of characters, '?' one character (a double-byte one
// whole), everything else stands for itself ('[' included), letters without regard to case.
// "*.*" matches every name, with or without a dot, as it always did.
bool MatchesMask(const std::string& mask, const char* name) {
    if (mask == "*" || mask == "*.*") return true;
    // Matching is greedy with one retry point. For "a*c" and "abcc", '*' first takes "b", the
    // first 'c' matches but the name goes on, so '*' takes "bc" and the last 'c' ends both.
    const char* m = mask.c_str();
    const char* n = name;
    const char* starMask = nullptr;  // just after the last '*' seen
    const char* starName = nullptr;  // where that '*' stopped matching so far
    while (*n) {
        size_t nb = CharBytes(n);
        if (*m == '*') {
            starMask = ++m;
            starName = n;
            continue;
        }
        if (*m) {
            size_t mb = CharBytes(m);
            // Double-byte characters are compared exactly, because their second byte can fall in
            // the range of ASCII letters and must not be case-folded.
            bool same = *m == '?' || (mb == nb && (nb == 2 ? std::memcmp(m, n, 2) == 0
                                                            : AsciiLower(static_cast<unsigned char>(*m)) ==
                                                                  AsciiLower(static_cast<unsigned char>(*n))));
            if (same) {
                m += *m == '?' ? 1 : mb;
                n += nb;
                continue;
            }
        }
        // Without an earlier '*' there is nothing to retry, so the first mismatch decides.
        if (!starMask) return false;
        // Let the last '*' take one more character and try again from there.
        m = starMask;
        starName += CharBytes(starName);
        n = starName;
    }
    while (*m == '*') ++m;
    // The name is used up, so the mask matches only if nothing but stars remained of it.
    return *m == '\0';
}

int32_t Enumerate(const char* pattern, int32_t flags, const DirectoryCallback& callback) {
    if (!(flags & kListBoth)) return 0;
    HString directory, mask("*");
    bool hasDirectory = false;
    if (pattern) {
        HString dirPart;
        if (GetDirectoryName(pattern, dirPart)) {
            // GetDirectoryName has just succeeded, so a separator exists and the search cannot
            // return null.
            const char* rest = SjisFindLastSeparator(pattern) + 1;
            hasDirectory = true;
            // Only a '*' makes the last component a mask. With '?' alone, as in "logs/a?", the
            // whole pattern is taken as a folder name.
            if (std::strchr(rest, '*')) {
                directory = dirPart;
                mask.Assign(rest, -1);
            } else {
                directory.Assign(pattern, -1);
            }
        } else if (std::strcmp(pattern, ".") == 0) {
        } else if (std::strcmp(pattern, "..") == 0 || !std::strchr(pattern, '*')) {
            directory.Assign(pattern, -1);
            hasDirectory = true;
        } else {
            mask.Assign(pattern, -1);
        }
    }
    if (mask.IsEmpty()) mask.Assign("*", 1);

    // Null and "." leave hasDirectory false: the current directory is read and the names are
    // reported without a prefix.
    std::string native = hasDirectory ? platform::NativePath(directory.GetText()) : std::string(".");
    if (hasDirectory && directory.GetLength() > 1 && IsPathSeparator(directory.GetLastChar()))
        directory.Truncate(directory.GetLength() - 1);
    DIR* dir = ::opendir(native.c_str());
    if (!dir) return 0;
    std::string maskText(mask.GetText(), mask.GetLength());
    struct Entry {
        std::string name;
        int32_t kind;
    };
    // Collected names are sorted by byte value, files and folders mixed, so the order does not
    // depend on the file system.
    std::vector<Entry> entries;
    int dirFd = ::dirfd(dir);
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!MatchesMask(maskText, e->d_name)) continue;
        struct stat st {};
        // An entry that vanished after readdir returned it fails here and is passed over without
        // ending the walk.
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A link is reported as a file, so that whoever removes it removes the link alone.
        int32_t kind = S_ISDIR(st.st_mode) ? 2 : 1;
        if ((kind == 1 && (flags & kListFiles)) || (kind == 2 && (flags & kListDirectories)))
            entries.push_back({e->d_name, kind});
    }
    ::closedir(dir);
    // Callers may delete what they are shown, so the names are read before the first call.
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.name < y.name; });
    for (const Entry& e : entries) {
        HString reported;
        if (hasDirectory) {
            reported = directory;
            // A root already ends in its separator; other folders get one between them and the
            // name.
            if (!IsPathSeparator(reported.GetLastChar())) reported.AppendChar('/');
        }
        reported.Append(e.name.c_str(), static_cast<int32_t>(e.name.size()));
        // A callback's 0 ends the walk and becomes the result, the same answer as for a folder
        // that could not be opened.
        if (!callback.Invoke(reported.GetText(), e.kind)) return 0;
    }
    return 1;
}

}  // namespace

int32_t EnumerateDirectory(const char* pattern, int32_t flags, DirectoryFunction function, void* userData) {
    DirectoryCallback callback;
    callback.function = function;
    callback.userData = userData;
    return Enumerate(pattern, flags, callback);
}

int32_t EnumerateDirectory(const char* pattern, int32_t flags, HDirectoryCallbackTarget* object) {
    DirectoryCallback callback;
    callback.object = object;
    // Set even for a null object, so that Invoke takes the object branch and answers 0.
    callback.isObject = 1;
    return Enumerate(pattern, flags, callback);
}

int32_t ListDirectory(const char* pattern, HStringList* list, int32_t flags) {
    // The lambda captures nothing and so converts to a DirectoryFunction; the list travels as
    // userData. Paths are added behind what the list already holds.
    return EnumerateDirectory(
        pattern, flags,
        [](const char* path, int32_t, void* data) -> int32_t {
            // A null list stops the walk at its first entry, with result 0.
            if (!data) return 0;
            static_cast<HStringList*>(data)->AddTail(path, -1);
            return 1;
        },
        list);
}

int32_t IsSafeFileName(const char* name) {
    // An empty name would name the folder itself.
    if (!name || !*name) return 0;
    // Two dots in a row are refused anywhere, so "a..b" fails as well.
    if (std::strcmp(name, ".") == 0 || std::strstr(name, "..")) return 0;
    // Bytes are read unsigned, so those from 0x80 up fail the upper bound and double-byte names
    // are refused. A space passes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p == '/' || *p == '\\' || *p < 0x20 || *p > 0x7E) return 0;
    return 1;
}
