// A POP3 server on loopback with the faults Dovecot will not show: no UIDL, a refused DELE, a
// connection dropped at a DELE or in the middle of a RETR, in every session or only in the
// first ones. It runs in a process of its own (forked before any
// request of the test), serves one connection after another, accepts any log-in, and keeps the
// mailbox in that process, so deletions last for the following connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace importtest {

class ScriptedPop3 {
public:
    struct Faults {
        bool noUidl = false;
        bool refuseDele = false;
        int dropInRetr = -1;  // the 0-based message whose RETR is cut off halfway
        bool dropAtDele = false;  // the connection is closed instead of answering a DELE
        int faultySessions = -1;  // the sessions (from the first STAT) that show the faults (-1: all)
    };

    ScriptedPop3(std::vector<std::string> messages, Faults faults) : m_messages(std::move(messages)), m_faults(faults) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(m_listener, 8) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return;
        m_port = ntohs(at.sin_port);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) {
                int connection = accept(m_listener, nullptr, nullptr);
                if (connection >= 0) Serve(connection);
            }
        }
        close(m_listener);
    }
    ~ScriptedPop3() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ScriptedPop3(const ScriptedPop3&) = delete;
    ScriptedPop3& operator=(const ScriptedPop3&) = delete;

    uint16_t Port() const { return m_port; }

private:
    static void Send(int connection, const std::string& text) {
        for (size_t sent = 0; sent < text.size();) {
            ssize_t n = send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // The message dot-stuffed, with its terminating line.
    static std::string Stuffed(const std::string& message) {
        std::string out;
        size_t start = 0;
        while (start < message.size()) {
            size_t end = message.find("\r\n", start);
            end = end == std::string::npos ? message.size() : end + 2;
            if (message[start] == '.') out += '.';
            out.append(message, start, end - start);
            start = end;
        }
        return out + ".\r\n";
    }
    void Serve(int connection) {
        // A session counts from its STAT: a log-in test alone is no session of an import.
        bool faulty = m_faults.faultySessions < 0;
        // This session's numbering: the messages left by earlier sessions, renumbered from 1.
        std::vector<size_t> live;
        for (size_t i = 0; i < m_messages.size(); ++i)
            if (!m_gone[i]) live.push_back(i);
        std::vector<bool> marked(live.size(), false);
        auto exists = [&](int number) {
            return number >= 1 && number <= static_cast<int>(live.size()) && !marked[number - 1];
        };
        Send(connection, "+OK ready <1.2@scripted>\r\n");
        std::string pending;
        char buffer[4096];
        for (;;) {
            size_t lf = pending.find("\r\n");
            if (lf == std::string::npos) {
                ssize_t n = recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                pending.append(buffer, static_cast<size_t>(n));
                continue;
            }
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 2);
            std::string command = line.substr(0, line.find(' '));
            int number = line.size() > command.size() ? std::atoi(line.c_str() + command.size() + 1) : 0;
            if (command == "STAT") {
                faulty = m_faults.faultySessions < 0 || m_sessions++ < m_faults.faultySessions;
                size_t bytes = 0;
                for (size_t i : live) bytes += m_messages[i].size();
                Send(connection, "+OK " + std::to_string(live.size()) + " " + std::to_string(bytes) + "\r\n");
            } else if (command == "LIST" || command == "UIDL") {
                if (command == "UIDL" && m_faults.noUidl && faulty) {
                    Send(connection, "-ERR not here\r\n");
                    continue;
                }
                std::string answer = "+OK\r\n";
                for (size_t n = 0; n < live.size(); ++n)
                    if (!marked[n])
                        answer += std::to_string(n + 1) + " " +
                                  (command == "LIST" ? std::to_string(m_messages[live[n]].size())
                                                     : "uid" + std::to_string(live[n])) +
                                  "\r\n";
                Send(connection, answer + ".\r\n");
            } else if (command == "TOP" || command == "RETR") {
                if (!exists(number)) {
                    Send(connection, "-ERR no such message\r\n");
                    continue;
                }
                const std::string& message = m_messages[live[number - 1]];
                if (command == "TOP") {
                    size_t end = message.find("\r\n\r\n");
                    std::string head = message.substr(0, end == std::string::npos ? message.size() : end + 2);
                    Send(connection, "+OK\r\n" + Stuffed(head + "\r\n"));
                } else if (faulty && static_cast<int>(live[number - 1]) == m_faults.dropInRetr) {
                    Send(connection, "+OK\r\n" + message.substr(0, message.size() / 2));
                    break;
                } else {
                    Send(connection, "+OK\r\n" + Stuffed(message));
                }
            } else if (command == "DELE") {
                if (faulty && m_faults.dropAtDele) break;
                if ((faulty && m_faults.refuseDele) || !exists(number)) {
                    Send(connection, "-ERR not deleted\r\n");
                    continue;
                }
                marked[number - 1] = true;
                Send(connection, "+OK\r\n");
            } else if (command == "QUIT") {
                for (size_t n = 0; n < live.size(); ++n)
                    if (marked[n]) m_gone[live[n]] = true;
                Send(connection, "+OK bye\r\n");
                break;
            } else {
                Send(connection, "+OK\r\n");
            }
        }
        close(connection);
    }

    std::vector<std::string> m_messages;
    Faults m_faults;
    std::vector<bool> m_gone = std::vector<bool>(m_messages.size(), false);
    int m_sessions = 0;
    int m_listener = -1;
    uint16_t m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace importtest
