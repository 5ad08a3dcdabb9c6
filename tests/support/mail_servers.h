// Real mail servers for the mail tests: Exim (SMTP) and Dovecot (POP3), each started in a
// temporary folder of its own on a free port of 127.0.0.1 and stopped by the pid it started
// (SIGTERM, then wait). As root they run as nobody and die with the test process.
// Start() answers an empty text when the server listens, else what went wrong with its log: a
// test fails with that text, it never skips.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace mail_servers {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// A port that was free a moment ago.
inline uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0)
        port = ntohs(at.sin_port);
    close(fd);
    return port;
}

// A socket listening on a free port of 127.0.0.1, and that port (0 when it could not listen).
inline int ListenOnLoopback(int backlog, uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd, backlog) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0)
        port = ntohs(at.sin_port);
    return fd;
}

inline bool Listening(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    close(fd);
    return ok;
}

// The user and group the servers run as: nobody as root, else whoever runs the tests.
inline std::string ServerUser() {
    if (geteuid() == 0) return "nobody";
    const passwd* user = getpwuid(geteuid());
    return user ? user->pw_name : "nobody";
}
inline std::string ServerGroup() {
    if (geteuid() == 0) return "nogroup";
    const group* g = getgrgid(getegid());
    return g ? g->gr_name : "nogroup";
}

// Hands a path to nobody when running as root, so that the servers may write there.
inline void GiveToServer(const std::filesystem::path& path) {
    if (geteuid() != 0) return;
    if (chown(path.c_str(), kNobody, kNoGroup) != 0) return;
    if (std::filesystem::is_directory(path))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            if (chown(entry.path().c_str(), kNobody, kNoGroup) != 0) return;
}

// One server process: its folder, port, pid and log.
class ServerProcess {
public:
    ServerProcess() {
        std::filesystem::permissions(m_folder.path(), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::filesystem::path& Folder() const { return m_folder.path(); }
    std::string operator/(const std::string& name) const { return m_folder / name; }
    uint16_t Port() const { return m_port; }
    std::string Log() const { return ReadFileBytes(m_logPath); }

    // SIGTERM to the pid started, then waits for it.
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

protected:
    // Runs the program with its standard output and error in the log file and waits until the
    // port listens. Empty, or what went wrong.
    std::string Launch(const std::string& name, std::vector<std::string> arguments, const std::string& logPath) {
        m_logPath = logPath;
        GiveToServer(m_folder.path());
        if (geteuid() == 0) {
            arguments.insert(arguments.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                 "--pdeathsig", "TERM"});
        }
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid < 0) return name + " could not be started: fork failed";
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            if (chdir(m_folder.path().c_str()) != 0) _exit(126);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        m_pid = pid;
        for (int i = 0; i < 200; ++i) {
            if (Listening(m_port)) return {};
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return name + " exited before listening on port " + std::to_string(m_port) + "; its log:\n" +
                       Log() + ExtraLog();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        return name + " did not listen on port " + std::to_string(m_port) + " within 10 seconds; its log:\n" + Log() +
               ExtraLog();
    }
    virtual std::string ExtraLog() const { return {}; }

    TempFolder m_folder;
    uint16_t m_port = FreePort();
    pid_t m_pid = -1;
    std::string m_logPath;
};

// Exim on loopback: PLAIN and LOGIN for "user"/"secret" and CRAM-MD5 for the same; recipients
// whose local part is "refuse550" or "later451" are refused with 550 resp. deferred with 451;
// messages above 20 KiB get 552. Every message is delivered into one maildir.
class Exim : public ServerProcess {
public:
    static constexpr const char* kAccount = "user";
    static constexpr const char* kPassword = "secret";

    std::string Start() {
        std::filesystem::create_directories(m_folder.path() / "spool");
        std::filesystem::create_directories(m_folder.path() / "delivered");
        const std::string folder = m_folder.path().string();
        WriteFileBytes(m_folder / "exim.conf", "primary_hostname = mail.test\nexim_user = " + ServerUser() +
                                                   "\nexim_group = " + ServerGroup() +
                                                   "\nadmin_groups = " + ServerGroup() + R"(
keep_environment =
tls_advertise_hosts =
local_interfaces = 127.0.0.1
host_lookup =
spool_directory = )" + folder + R"(/spool
log_selector = +received_recipients +smtp_connection
message_size_limit = 20K
acl_smtp_rcpt = check_rcpt

begin acl
check_rcpt:
  deny local_parts = refuse550
       message = refused here
  defer local_parts = later451
       message = try later
  accept

begin routers
everyone:
  driver = accept
  transport = to_maildir

begin transports
to_maildir:
  driver = appendfile
  directory = )" + folder + R"(/delivered
  maildir_format
  envelope_to_add
  return_path_add

begin authenticators
plain:
  driver = plaintext
  public_name = PLAIN
  server_condition = ${if and {{eq{$auth2}{user}}{eq{$auth3}{secret}}}}
  server_set_id = $auth2
login:
  driver = plaintext
  public_name = LOGIN
  server_prompts = Username:: : Password::
  server_condition = ${if and {{eq{$auth1}{user}}{eq{$auth2}{secret}}}}
  server_set_id = $auth1
cram:
  driver = cram_md5
  public_name = CRAM-MD5
  server_secret = ${if eq{$auth1}{user}{secret}fail}
  server_set_id = $auth1
)");
        // Under -bdf the main log goes to standard error, kept in this file.
        return Launch("Exim", {"exim4", "-C", m_folder / "exim.conf", "-bdf", "-oX", std::to_string(m_port)},
                      m_folder / "exim.log");
    }

    // The delivered messages' paths, waiting up to ten seconds until there are count of them.
    std::vector<std::string> Delivered(size_t count) const {
        std::vector<std::string> paths;
        for (int i = 0; i < 200; ++i) {
            paths.clear();
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.path() / "delivered" / "new", ignored))
                paths.push_back(entry.path().string());
            if (paths.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// Dovecot on loopback speaking POP3 only, for the account "mrose" with the password "tanstaaf";
// with apop the greeting offers APOP. Tests write messages into Maildir().
class Dovecot : public ServerProcess {
public:
    static constexpr const char* kAccount = "mrose";
    static constexpr const char* kPassword = "tanstaaf";

    std::string Start(bool apop = true) {
        const std::string folder = m_folder.path().string();
        for (const char* sub : {"new", "cur", "tmp"})
            std::filesystem::create_directories(m_folder.path() / "home" / kAccount / "Maildir" / sub);
        WriteFileBytes(m_folder / "passwd", std::string(kAccount) + ":{PLAIN}" + kPassword + "\n");
        WriteFileBytes(m_folder / "dovecot.conf", "base_dir = " + folder + R"(/run
state_dir = )" + folder + R"(/state
log_path = )" + folder + R"(/dovecot.log
instance_name = webdb-test-)" + std::to_string(m_port) + R"(
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain)" + (apop ? " apop" : "") + R"(
auth_failure_delay = 0
default_internal_user = )" + ServerUser() + R"(
default_internal_group = )" + ServerGroup() + R"(
default_login_user = )" + ServerUser() + R"(
passdb {
  driver = passwd-file
  args = )" + folder + R"(/passwd
}
userdb {
  driver = static
  args = uid=)" + ServerUser() + " gid=" + ServerGroup() + " home=" + folder + R"(/home/%u
}
mail_location = maildir:)" + folder + R"(/home/%u/Maildir
service pop3-login {
  inet_listener pop3 {
    port = )" + std::to_string(m_port) + R"(
  }
  chroot =
}
service anvil {
  chroot =
}
)");
        return Launch("Dovecot", {"dovecot", "-F", "-c", m_folder / "dovecot.conf"}, m_folder / "dovecot.out");
    }

    std::filesystem::path Maildir() const { return m_folder.path() / "home" / kAccount / "Maildir"; }

    // Puts one message into the mailbox; names sort in the order written.
    void AddMessage(const std::string& text) {
        char name[64];
        std::snprintf(name, sizeof name, "%010d.M%dP1.test", 1700000000 + m_added, m_added);
        ++m_added;
        std::string path = (Maildir() / "new" / name).string();
        WriteFileBytes(path, text);
        GiveToServer(path);
    }

    // The messages left in the mailbox.
    size_t MessagesLeft() const {
        size_t n = 0;
        std::error_code ignored;
        for (const char* sub : {"new", "cur"})
            for (const auto& entry : std::filesystem::directory_iterator(Maildir() / sub, ignored)) {
                (void)entry;
                ++n;
            }
        return n;
    }

private:
    std::string ExtraLog() const override { return ReadFileBytes(m_folder / "dovecot.log"); }
    int m_added = 0;
};

// Whether another writer could take the store file now: an exclusive lock through an open of
// its own, as a second request's write open asks for it.
inline bool FreeToWrite(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A POP3 server on loopback, in a thread of the test, that takes any account with the given
// password (any password when it is empty). Before it greets a connection it takes note of each
// of the store files that another writer could not take then: a request that talks to it holding
// a store shows up there.
class LockNotingPop3 {
public:
    explicit LockNotingPop3(std::vector<std::string> paths, std::string password = "")
        : m_paths(std::move(paths)), m_password(std::move(password)) {
        m_fd = ListenOnLoopback(8, m_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 20) != 1) continue;
                int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                bool held = false;
                for (const std::string& path : m_paths) {
                    if (FreeToWrite(path)) continue;
                    held = true;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_heldPaths += path.substr(path.rfind('/') + 1) + "\n";
                }
                (held ? m_held : m_free)++;
                Converse(c);
                close(c);
            }
        });
    }
    ~LockNotingPop3() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    LockNotingPop3(const LockNotingPop3&) = delete;
    LockNotingPop3& operator=(const LockNotingPop3&) = delete;

    uint16_t Port() const { return m_port; }
    // The connections greeted with every store file free, and with some held.
    int Free() const { return m_free; }
    int Held() const { return m_held; }
    // The names of the files found held, a line each time.
    std::string HeldPaths() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heldPaths;
    }

private:
    void Converse(int c) const {
        auto say = [c](const std::string& text) { send(c, text.data(), text.size(), MSG_NOSIGNAL); };
        say("+OK ready\r\n");
        std::string pending;
        char buffer[512];
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) return;
            ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1)) {
                std::string line = pending.substr(0, lf);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const bool refused = !m_password.empty() && line.rfind("PASS ", 0) == 0 && line.substr(5) != m_password;
                say(refused ? "-ERR refused\r\n" : "+OK\r\n");
                if (line.rfind("QUIT", 0) == 0) return;
            }
        }
    }

    std::vector<std::string> m_paths;
    std::string m_password;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_free{0}, m_held{0};
    std::mutex m_mutex;
    std::string m_heldPaths;
    std::thread m_thread;
};

}  // namespace mail_servers
