// Exception messages and the mapping of system errors to file-error causes.
#include "tktools/exceptions.h"

#include <cerrno>
#include <cstring>

// Turns system errors into text and into the file-error causes that HFileException can carry. The
// message side reads errno at the moment it is called, not when the exception was built, so a
// library call made in between can change what is reported. The cause side is two independent
// switches, one per numbering, that share the same set of results, and GetFileErrorCause feeds the
// current errno to the second.
bool HException::GetErrorMessage(char* buf, int size) const {
    if (!buf || size <= 0) return true;
    const char* msg = std::strerror(errno);
    size_t len = std::strlen(msg);
    // Keeps one byte for the terminator: with size 8, a 25-character message is cut to 7
    // characters plus the NUL.
    if (len >= static_cast<size_t>(size)) len = static_cast<size_t>(size) - 1;
    std::memcpy(buf, msg, len);
    buf[len] = '\0';
    return true;
}

void HException::ReportError(FILE* stream) const {
    char buf[1024] = {};
    GetErrorMessage(buf, sizeof buf);
    std::fprintf(stream, "Exception occured : %s\n", buf);
}

// Codes with no case of their own become the generic cause; only 0 means no error.
int32_t FileErrorCauseFromWindowsError(uint32_t code) {
    switch (code) {
    case 0: return kFileCauseNone;
    case 2: case 6: case 18: case 107: return kFileCauseNotFound;
    case 3: case 15: case 17: case 34: case 52: case 53: case 55: case 67: case 70: case 85:
    case 111: case 123: case 124: case 125: case 144: case 154: case 161: case 206: case 208:
    case 267:
        return kFileCauseBadPath;
    case 4: case 36: case 68: case 113: return kFileCauseTooManyOpen;
    case 5: case 12: case 19: case 29: case 54: case 58: case 64: case 65: case 71: case 80:
    case 82: case 86: case 170: case 183: case 999:
        return kFileCauseAccessDenied;
    case 11: case 26: case 60: case 66: case 114: case 182: case 191: case 193:
        return kFileCauseInvalidFile;
    case 16: case 145: return kFileCauseRemoveCurrentDir;
    case 62: return kFileCauseDirectoryFull;
    case 24: case 25: case 27: case 30: case 131: case 132: return kFileCauseBadSeek;
    case 20: case 21: case 22: case 23: case 57: case 59: case 88: case 117: case 995: case 996:
    case 997:
        return kFileCauseHardIO;
    case 32: return kFileCauseSharingViolation;
    case 33: case 108: case 167: return kFileCauseLockViolation;
    case 39: case 112: return kFileCauseDiskFull;
    case 38: return kFileCauseEndOfFile;
    default: return kFileCauseGeneric;
    }
}

// The same meanings for the errno values that Linux file calls leave behind.
int32_t FileErrorCauseFromErrno(int err) {
    switch (err) {
    case 0: return kFileCauseNone;
    case ENOENT: case EBADF: return kFileCauseNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EXDEV: case ENODEV: case EINVAL:
        return kFileCauseBadPath;
    case EMFILE: case ENFILE: return kFileCauseTooManyOpen;
    // EEXIST is grouped here, so creating something that already exists reports access denied.
    case EACCES: case EPERM: case EROFS: case EEXIST: case EISDIR: case ETXTBSY: case EBUSY:
        return kFileCauseAccessDenied;
    case ENOEXEC: return kFileCauseInvalidFile;
    case ENOTEMPTY: return kFileCauseRemoveCurrentDir;
    case ESPIPE: case EOVERFLOW: return kFileCauseBadSeek;
    case EIO: case ENXIO: return kFileCauseHardIO;
    // On Linux EAGAIN has the same value, so adding it as another case would not compile.
    case EWOULDBLOCK: return kFileCauseSharingViolation;
    case ENOLCK: case EDEADLK: return kFileCauseLockViolation;
    case ENOSPC: case EDQUOT: case EFBIG: return kFileCauseDiskFull;
    default: return kFileCauseGeneric;
    }
}

// Call it straight after the failing call: successful calls don't reset errno, so a stale value
// would still yield a cause.
int32_t GetFileErrorCause() { return FileErrorCauseFromErrno(errno); }
