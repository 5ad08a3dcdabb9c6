// A file I/O double for power-loss tests. Every call goes on to the real files; beside them it
// keeps, per file, the bytes as of its last sync and, per watched folder, the names as of the
// folder's last sync. PowerCut() puts the watched folders back to exactly that: every unsynced
// byte and every unsynced name (a creation, a rename, a deletion) is gone, as after a power loss.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/file_io.h"

class HPowerLossFileIO : public platform::HFileIO {
public:
    // Watches the folders (native paths, not nested); whatever they hold now counts as on the disk.
    explicit HPowerLossFileIO(const std::vector<std::string>& folders) {
        for (const std::string& folder : folders) {
            struct stat st {};
            if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("no folder " + folder);
            Folder& watched = m_folders[Key(st)];
            watched.path = folder;
            watched.names = ListNames(folder);
        }
    }

    // The number of calls so far that could change a file or a name (opens that may create,
    // writes, truncations, syncs, renames, links, unlinks).
    int GetSteps() const { return m_steps; }
    // Cuts the power just before the step with this number (from 0; -1: never), then ends the
    // process with SIGKILL as a power loss would, or, with killAfterCut false, lets every later
    // call fail with EIO and change nothing.
    void CutBeforeStep(int step, bool killAfterCut = true) {
        m_cutAt = step;
        m_kill = killAfterCut;
    }
    bool IsCut() const { return m_cut; }

    // Replaces every watched folder's files by the synced names with their synced bytes.
    void PowerCut() {
        m_cut = true;
        for (auto& [key, folder] : m_folders) {
            for (const auto& [name, node] : ListNames(folder.path)) ::unlink((folder.path + "/" + name).c_str());
            std::map<const Node*, std::string> made;
            for (const auto& [name, node] : folder.names) {
                std::string path = folder.path + "/" + name;
                auto first = made.find(node.get());
                if (first != made.end()) {
                    if (::link(first->second.c_str(), path.c_str()) != 0) throw std::runtime_error("relink " + path);
                    continue;
                }
                int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || !WriteAll(fd, node->synced)) throw std::runtime_error("rewrite " + path);
                ::fsync(fd);
                ::close(fd);
                made[node.get()] = path;
            }
        }
    }

    int Open(const char* path, int flags, mode_t mode) override {
        if (flags & O_CREAT) {
            if (!Step()) return Refuse();
            struct stat before {};
            bool existed = ::lstat(path, &before) == 0;
            int fd = HFileIO::Open(path, flags, mode);
            struct stat st {};
            // A new file: nothing of it is on the disk until it is synced.
            if (fd >= 0 && !existed && ::fstat(fd, &st) == 0) m_files[Key(st)] = std::make_shared<Node>();
            return fd;
        }
        if (m_cut) return Refuse();
        return HFileIO::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, size_t count) override {
        return m_cut ? Refuse() : HFileIO::Read(fd, buffer, count);
    }
    ssize_t ReadAt(int fd, void* buffer, size_t count, off_t offset) override {
        return m_cut ? Refuse() : HFileIO::ReadAt(fd, buffer, count, offset);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        return Step() ? HFileIO::Write(fd, buffer, count) : Refuse();
    }
    off_t Seek(int fd, off_t offset, int whence) override { return m_cut ? Refuse() : HFileIO::Seek(fd, offset, whence); }
    int Truncate(int fd, off_t length) override { return Step() ? HFileIO::Truncate(fd, length) : Refuse(); }
    int Sync(int fd) override {
        if (!Step()) return Refuse();
        int rc = HFileIO::Sync(fd);
        struct stat st {};
        if (rc != 0 || ::fstat(fd, &st) != 0) return rc;
        if (S_ISDIR(st.st_mode)) {
            auto watched = m_folders.find(Key(st));
            if (watched != m_folders.end()) watched->second.names = ListNames(watched->second.path);
        } else {
            NodeOf(st, OpenPath(fd))->synced = ReadAll(OpenPath(fd));
        }
        return rc;
    }
    int Rename(const char* from, const char* to, bool keepExisting) override {
        return Step() ? HFileIO::Rename(from, to, keepExisting) : Refuse();
    }
    int Link(const char* from, const char* to) override { return Step() ? HFileIO::Link(from, to) : Refuse(); }
    int Unlink(const char* path) override { return Step() ? HFileIO::Unlink(path) : Refuse(); }

private:
    struct Node {
        std::string synced;
    };
    struct Folder {
        std::string path;
        std::map<std::string, std::shared_ptr<Node>> names;
    };
    using FileKey = std::pair<dev_t, ino_t>;

    static FileKey Key(const struct stat& st) { return {st.st_dev, st.st_ino}; }
    static std::string OpenPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    static std::string ReadAll(const std::string& path) {
        std::string bytes;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot read " + path);
        char block[65536];
        ssize_t n;
        while ((n = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(n));
        ::close(fd);
        return bytes;
    }
    static bool WriteAll(int fd, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The node of a file; one never seen before was made outside this double and counts as
    // on the disk as it is now.
    std::shared_ptr<Node> NodeOf(const struct stat& st, const std::string& path) {
        std::shared_ptr<Node>& node = m_files[Key(st)];
        if (!node) node = std::make_shared<Node>(Node{ReadAll(path)});
        return node;
    }

    std::map<std::string, std::shared_ptr<Node>> ListNames(const std::string& folder) {
        std::map<std::string, std::shared_ptr<Node>> names;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) throw std::runtime_error("cannot list " + folder);
        while (struct dirent* entry = ::readdir(dir)) {
            std::string path = folder + "/" + entry->d_name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names[entry->d_name] = NodeOf(st, path);
        }
        ::closedir(dir);
        return names;
    }

    // Counts a step that may change something; false once the power is off.
    bool Step() {
        if (!m_cut && m_steps == m_cutAt) {
            PowerCut();
            if (m_kill) ::raise(SIGKILL);
        }
        if (m_cut) return false;
        ++m_steps;
        return true;
    }
    int Refuse() {
        errno = EIO;
        return -1;
    }

    std::map<FileKey, Folder> m_folders;
    std::map<FileKey, std::shared_ptr<Node>> m_files;
    int m_steps = 0;
    int m_cutAt = -1;
    bool m_kill = true;
    bool m_cut = false;
};

// The power-loss double, also refusing writes to a store's mirror (and to a copy made to replace
// it) while asked, as a full disk would.
class HMirrorRefusingIO : public HPowerLossFileIO {
public:
    using HPowerLossFileIO::HPowerLossFileIO;
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (refuseMirror && NamesMirror(fd)) {
            errno = ENOSPC;
            return -1;
        }
        return HPowerLossFileIO::Write(fd, buffer, count);
    }
    bool refuseMirror = false;

private:
    static bool NamesMirror(int fd) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        return std::string(target, n > 0 ? static_cast<size_t>(n) : 0).find(".mrr") != std::string::npos;
    }
};

// Installs a double for its lifetime.
class HPowerLossScope {
public:
    explicit HPowerLossScope(const std::vector<std::string>& folders) : m_io(folders) {
        m_before = platform::InstallFileIO(&m_io);
    }
    ~HPowerLossScope() { platform::InstallFileIO(m_before); }
    HPowerLossScope(const HPowerLossScope&) = delete;
    HPowerLossScope& operator=(const HPowerLossScope&) = delete;
    HPowerLossFileIO& io() { return m_io; }

private:
    HPowerLossFileIO m_io;
    platform::HFileIO* m_before = nullptr;
};

// Runs work in a forked child whose file I/O is a double watching folders, with the power cut
// just before step cutAt, or (when work gets that far) right after work returned. Returns the
// steps work took when it ran to its end and answered true, -1 when the power was cut before,
// -2 when it failed otherwise.
inline int RunUntilPowerCut(const std::vector<std::string>& folders, int cutAt, const std::function<bool()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return -2;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int steps = -2;
        {
            HPowerLossScope scope(folders);
            scope.io().CutBeforeStep(cutAt);
            if (work()) steps = scope.io().GetSteps();
            if (!scope.io().IsCut()) scope.io().PowerCut();
        }
        if (::write(fds[1], &steps, sizeof steps) != sizeof steps) ::_exit(5);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0, steps = -2;
    ::waitpid(pid, &status, 0);
    if (::read(fds[0], &steps, sizeof steps) != sizeof steps) steps = -2;
    ::close(fds[0]);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? steps : -2;
}
