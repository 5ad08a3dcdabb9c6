// A scripted SMTP server on loopback for the client's tests: it greets, answers every command
// line by a rule of the test, collects the DATA text up to the final dot and keeps everything
// the client sent.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <string>

#include "tests/support/canned_server.h"

class SmtpPeer {
public:
    // The reply to a command line (CR LF included; ".\r\n" for the end of DATA); an empty reply
    // closes the connection without a word.
    using Rule = std::function<std::string(const std::string& line)>;

    // The replies of a willing server.
    static std::string Willing(const std::string& line) {
        if (line.rfind("EHLO", 0) == 0) return "250-peer greets you\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n";
        if (line == "DATA\r\n") return "354 go ahead\r\n";
        if (line == "QUIT\r\n") return "221 bye\r\n";
        return "250 ok\r\n";
    }

    explicit SmtpPeer(Rule rule = Willing, std::string greeting = "220 peer ready\r\n") {
        m_server.ServeScript([this, rule = std::move(rule), greeting = std::move(greeting)](int fd) {
            Say(fd, greeting);
            bool inData = false;
            for (;;) {
                std::string line;
                if (!ReadLine(fd, &line)) return;
                m_heard += line;
                if (inData) {
                    m_data += line;
                    if (line != ".\r\n") continue;
                    inData = false;
                }
                std::string reply = rule(line);
                if (reply.empty()) return;
                Say(fd, reply);
                if (line == "DATA\r\n" && reply.rfind("354", 0) == 0) inData = true;
                if (line == "QUIT\r\n") return;
            }
        });
    }

    uint16_t Port() const { return m_server.port(); }
    // Waits for the session's end; everything the client sent.
    const std::string& Heard() {
        m_server.Finish();
        return m_heard;
    }
    // The DATA text with its final dot line.
    const std::string& Data() {
        m_server.Finish();
        return m_data;
    }

private:
    static void Say(int fd, const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    bool ReadLine(int fd, std::string* line) {
        for (;;) {
            size_t lf = m_pending.find('\n');
            if (lf != std::string::npos) {
                *line = m_pending.substr(0, lf + 1);
                m_pending.erase(0, lf + 1);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) return false;
            char buf[8192];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            m_pending.append(buf, static_cast<size_t>(n));
        }
    }

    CannedServer m_server{"127.0.0.1", 0};
    std::string m_pending, m_heard, m_data;
};
