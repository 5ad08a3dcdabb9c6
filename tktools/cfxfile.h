// Files with share modes (HFile), buffered line files (HStdioFile), temporary files, the byte
// cursor over a file, and the free functions that name, copy, rename and remove files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sys/types.h>

#include "platform/share_file.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"
#include "tktools/input_iterator.h"

enum HFileOpenFlags : int32_t {
    OpenRead = 0x1,
    OpenWrite = 0x2,
    ShareDenyAll = 0x10,
    ShareDenyWrite = 0x20,
    ShareDenyRead = 0x30,
    OpenCreate = 0x1000,
    OpenKeepContents = 0x2000,
    OpenText = 0x4000,
    OpenBinary = 0x8000,
    OpenDeleteOnClose = 0x10000,
    OpenExclusive = 0x20000,
    OpenAppend = 0x40000,
};

// Which file an open file is, its length and when it last changed, as fstat gives them
// (HFile::StampForLaterWrites).
struct HFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t length = 0;
    int64_t modified = 0;  // nanoseconds since the epoch
    int64_t changed = 0;
    bool operator==(const HFileStamp&) const = default;
};

// Lengths and positions are 64-bit here; formats that store them keep their own widths.
class HFile {
public:
    HFile() = default;
    HFile(const HFile&) = delete;
    HFile& operator=(const HFile&) = delete;

    virtual int32_t GetFileName(HString& out) const;
    virtual int32_t GetFileBaseName(HString& out) const;
    virtual int32_t SetFileTime(int32_t time);
    // Closes an open file; a failure of that close is swallowed (Close reports it).
    virtual ~HFile();
    virtual int32_t Open(const char* path, int32_t flags, HFileException* status);
    virtual void Close();
    virtual HFile* Duplicate() const;
    virtual bool IsOpen() const;
    virtual uint32_t Read(void* buffer, uint32_t count);
    // Up to count bytes from position (fewer at the end of the file), in one system call where
    // the system allows; the file's position stays where it was. Errors raise as Read's do.
    virtual uint32_t ReadAt(int64_t position, void* buffer, uint32_t count);
    // Typed reads raise cause 14 (end of file) when fewer bytes than the value's size are left.
    // native 0: stored big-endian; otherwise in the machine's (little-endian) order.
    virtual int16_t ReadInt16(int32_t native);
    virtual int32_t ReadInt32(int32_t native);
    virtual uint32_t ReadUInt32(int32_t native);
    virtual double ReadDouble(int32_t native);
    virtual void Write(const void* buffer, uint32_t count);
    // All count bytes at position, in one system call where the system allows; the file's
    // position stays where it was. Errors raise as Write's do.
    virtual void WriteAt(int64_t position, const void* buffer, uint32_t count);
    virtual void WriteInt16(int16_t value, int32_t native);
    virtual void WriteInt32(int32_t value, int32_t native);
    virtual void WriteUInt32(uint32_t value, int32_t native);
    virtual void WriteDouble(double value, int32_t native);
    // fdatasync when open for writing, and fsync of the folder too when this open created the
    // file. 1 or 0.
    virtual int32_t Flush();
    virtual int64_t Seek(int64_t offset, int32_t origin);
    virtual int64_t SeekToBegin();
    virtual int64_t SeekToEnd();
    virtual int64_t GetLength() const;
    virtual int32_t SetLength(int64_t size);
    virtual int64_t GetPosition() const;
    virtual const HString& GetPath() const;
    virtual int64_t LockRange(int64_t offset, int64_t count);
    virtual void UnlockRange(int64_t offset, int64_t count);
    // Access, create, truncate, exclusive and append as open(2) flags (O_TRUNC is applied only
    // once the share lock is held). Text and binary mean the same on Linux.
    virtual int GetOpenMode(int32_t flags) const;
    virtual platform::ShareMode GetShareMode(int32_t flags) const;
    virtual mode_t GetPermissionMode(int32_t flags) const;
    virtual int32_t OpenInternal(const char* path, int32_t flags, HFileException* status, bool forceBinary);

    // The open file's stamp, taken once the clock has passed its times, so that any later write
    // of the file, a replacement of it (another inode) or a change of its times by hand leaves a
    // stamp that differs: a later StampNow equal to it shows the file as this call left it.
    // Waits a tick of the clock at most. False, with no stamp, when the file is not open, when
    // its times are too coarse for that (a file system that keeps whole microseconds or
    // coarser: a time in whole microseconds is taken as such; a one-in-a-thousand chance on a
    // fine one) or when the clock does not pass them in a while (set back).
    bool StampForLaterWrites(HFileStamp& stamp) const;
    // The open file's stamp now; false when it is not open or fstat fails.
    bool StampNow(HFileStamp& stamp) const;

protected:
    // Deletes the file when it was opened delete-on-close; called just before the descriptor goes.
    void DeleteIfAsked();
    void ResetFields();

    int32_t m_fd = -1;
    int32_t m_flags = 0;
    HString m_path;
    bool m_created = false;  // this open made the file: its folder needs a sync on Flush
};

// A file with a fresh, uniquely named path: Open takes the directory to create it in.
class HTempFile : public HFile {
public:
    ~HTempFile() override = default;
    int32_t Open(const char* directory, int32_t flags, HFileException* status) override;
};

class HStdioFile : public HFile {
public:
    HStdioFile() = default;
    ~HStdioFile() override;
    int32_t Open(const char* path, int32_t flags, HFileException* status) override;
    void Close() override;
    bool IsOpen() const override;
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    // Flushes the stream's buffer to the descriptor (HFile::Flush takes it to the disk).
    int32_t Flush() override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int32_t SetLength(int64_t size) override;

    virtual int32_t Attach(int32_t fd, int32_t flags, HFileException* status);
    // One line whatever its length; the line end ("\n" or "\r\n") is dropped, or kept as "\n".
    // 1 when anything was read (an empty line too), 0 at the end of the file.
    virtual int32_t ReadString(HString& out, int32_t keepLineEnd);
    virtual char* ReadLine(char* buffer, int32_t size, int32_t keepLineEnd);
    virtual int32_t WriteString(const HString& text);
    virtual int32_t WriteString(const char* text, int32_t length);
    virtual int32_t HasMarkerLine(const char* prefix, const char* marker);
    virtual int32_t GetStreamMode(int32_t flags, HString& out) const;

private:
    static constexpr size_t kStreamBufferSize = 64 * 1024;

    FILE* m_stream = nullptr;
    std::unique_ptr<char[]> m_buffer;
};

// Walks a file byte by byte in both directions through a window of at most 4095 bytes.
// Does not own the file, and positions it while in use.
class HFileIterator : public HInputIterator {
public:
    static constexpr int32_t kWindowSize = 4095;

    HFileIterator() = default;
    explicit HFileIterator(HFile* file) { Attach(file); }

    bool HasMore() const override;
    bool IsAtBegin() const override;
    bool IsAtEnd() const override;
    int64_t GetPosition() const override;
    int64_t GetLength() const override;
    uint8_t PeekPrevious() override;
    uint8_t PeekNext() override;
    HInputIterator& Next() override;
    HInputIterator& Previous() override;
    uint8_t GetCurrent() const override;

    virtual void Attach(HFile* file);
    virtual uint8_t Advance();
    virtual uint8_t StepBack();
    virtual int64_t Distance(const HFileIterator& other) const;
    virtual void Assign(const HFileIterator& other);

private:
    uint8_t WindowByte(int64_t index) const;
    void LoadWindow(int64_t start, int64_t count);
    uint8_t ReadByteAt(int64_t offset);

    HFile* m_file = nullptr;
    int64_t m_length = 0;
    int64_t m_windowStart = 0;
    int64_t m_index = 0;
    HString m_window;
};

// Absolute: the Linux root ('/' or '\\' first), or the system's drive form (letter, ':', separator).
bool IsAbsolutePath(const char* path);
int32_t GetFullPath(const char* path, HString& out);
int32_t GetFileName(const char* path, HString& out);
int32_t GetFileBaseName(const char* path, HString& out);
int32_t FileExists(const char* path);
int32_t CopyFileTo(const char* from, const char* to, int32_t failIfExists);
int32_t RemoveFile(const char* path);
int32_t RemoveFileRetry(const char* path, int32_t tries, int32_t waitMs);
// Unless keepExisting, an existing target is replaced atomically (never deleted first).
int32_t RenameFile(const char* from, const char* to, int32_t keepExisting);
int32_t RenameFileRetry(const char* from, const char* to, int32_t keepExisting, int32_t tries, int32_t waitMs);
int32_t SetFileTimes(const char* path, int32_t time);
int32_t CopyFileContents(HFile& source, const char* path, int32_t failIfExists);
