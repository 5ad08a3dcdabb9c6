// A throw-away program directory for `db` (the built program linked in, the templates of
// ui/page/ and of tests/e2e/pages/ copied), and running `db` in it as a CGI program with a
// prepared environment and standard input.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string SourceDir() {
    const char* dir = std::getenv("WEBDB_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// The bytes of a file ("" when it cannot be read).
inline std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ProgramDir {
public:
    ProgramDir() {
        char pattern[] = "/tmp/webdb-e2e-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("mkdtemp");
        m_root = made;
        for (const char* sub : {"tva/page", "tva/data", "tva/file", "tva/session", "tva/tmp", "data/admin"})
            fs::create_directories(m_root / sub);
        fs::create_symlink(WEBDB_DB_PATH, m_root / "db");
        CopyPages(fs::path(SourceDir()) / "ui/page");
        CopyPages(fs::path(SourceDir()) / "tests/e2e/pages");
    }
    ~ProgramDir() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const fs::path& Root() const { return m_root; }
    std::string Program() const { return (m_root / "db").string(); }
    std::string Pages() const { return (m_root / "tva/page").string(); }

private:
    void CopyPages(const fs::path& from) {
        for (const auto& entry : fs::directory_iterator(from))
            fs::copy_file(entry.path(), m_root / "tva/page" / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    }
    fs::path m_root;
};

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
};

// Runs program with exactly the environment given (nothing inherited) and input on its
// standard input.
inline Result Run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& input = "") {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    // The sanitizers read their options from the environment.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"})
        if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    std::vector<std::string> argText = args;
    argv.push_back(arg0.data());
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The CGI's working folder is the program's, as a web server sets it. Made before the fork:
    // a child of a test with threads may not allocate (another thread may hold the allocator).
    const std::string folder = fs::path(program).parent_path().string();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]); ::close(in[1]); ::close(out[0]); ::close(out[1]);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    Result result;
    // Write the input and read the output together, so that neither side blocks the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    bool inputOpen = true;
    if (input.empty()) {
        ::close(in[1]);
        inputOpen = false;
    }
    for (;;) {
        int n = ::poll(fds, inputOpen ? 2 : 1, -1);
        if (n < 0) break;
        if (inputOpen && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::write(in[1], input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if (w <= 0 || written == input.size()) {
                ::close(in[1]);
                inputOpen = false;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            ssize_t r = ::read(out[0], buf, sizeof buf);
            if (r <= 0) break;
            result.out.append(buf, static_cast<size_t>(r));
        }
    }
    if (inputOpen) ::close(in[1]);
    ::close(out[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// Set by the web server for a request that must make no session; the exact bytes of a guest's
// response then carry no random session identifier.
inline constexpr const char* kSessionless = "HTTP_X_TORVIK_SESSIONLESS_REQUEST";

// The environment of a request as a web server on 127.0.0.1:8080 sets it for /app/db, marked
// session-less.
inline std::map<std::string, std::string> CgiEnv(const std::string& method, const std::string& query) {
    return {{"REQUEST_METHOD", method}, {"QUERY_STRING", query}, {"SCRIPT_NAME", "/app/db"},
            {"SERVER_NAME", "127.0.0.1"}, {"SERVER_PORT", "8080"}, {"REMOTE_ADDR", "127.0.0.1"},
            {"GATEWAY_INTERFACE", "CGI/1.1"}, {kSessionless, "1"}};
}

}  // namespace e2e
