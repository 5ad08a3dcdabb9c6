// Test helper: a forked child that opens something, reports whether it could, and holds it until
// it is killed (SIGKILL, as a crash would end it).
#pragma once

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class ChildHolder {
public:
    // open runs in the child and answers whether it got hold of the file.
    explicit ChildHolder(const std::function<bool()>& open) {
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            char answer = open() ? 'y' : 'n';
            if (::write(fds[1], &answer, 1) != 1) ::_exit(2);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char answer = 0;
        if (::read(fds[0], &answer, 1) != 1) answer = 'n';
        ::close(fds[0]);
        opened_ = answer == 'y';
    }
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;
    ~ChildHolder() { Kill(); }

    bool opened() const { return opened_; }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool opened_ = false;
};

// A fresh folder under /tmp, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/webdb_test.XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
