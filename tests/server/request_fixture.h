// Runs ReadRequest on a CGI environment and a body, and lists the arguments it stored.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "server/request_body.h"
#include "server/server.h"
#include "tests/server/test_env.h"

struct StoredArg {
    std::string name;
    int32_t type;
    std::string text;
    bool operator==(const StoredArg&) const = default;
};

// The value types an argument is stored with, as the tables write them.
constexpr int32_t kLong = 1, kString = 3, kTimeStamp = 4, kDate = 5;

inline std::ostream& operator<<(std::ostream& os, const StoredArg& a) {
    return os << a.name << ":" << a.type << ":" << a.text;
}

// The arguments of the server's request, in store order.
inline std::vector<StoredArg> ListArgs(HServer& server) {
    HCGIArgs& args = server.GetRequest().GetArgs();
    std::vector<StoredArg> out;
    for (size_t i = 0; i < args.GetCount(); ++i) {
        HProperty& p = args.GetAt(i);
        out.push_back({p.GetName().GetText(), p.GetValue().GetType(), p.GetValue().AsString()});
    }
    return out;
}

struct RequestRun {
    int32_t error = 0;  // from the read-failure hook
    bool isPost = false, isGet = false;
};

// A request body on a pipe whose writing end stays open, as from a client that declared more
// than it sends and then falls silent.
class SilentClientInput {
public:
    explicit SilentClientInput(const std::string& body) {
        if (::pipe(m_fds) != 0) throw std::runtime_error("pipe");
        size_t off = 0;
        while (off < body.size()) {
            ssize_t w = ::write(m_fds[1], body.data() + off, body.size() - off);
            if (w <= 0) throw std::runtime_error("write");
            off += static_cast<size_t>(w);
        }
    }
    ~SilentClientInput() {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int fd() const { return m_fds[0]; }

private:
    int m_fds[2];
};

// Reads the request into the server's own request object.
inline RequestRun RunRequest(HServer& server, int inputFd) {
    SetRequestInput(inputFd);
    RequestRun run;
    run.error = server.ReadRequestForResponse();
    run.isPost = server.IsPost();
    run.isGet = server.IsGet();
    SetRequestInput(0);
    return run;
}

inline RequestRun RunRequest(HServer& server, const std::string& body) {
    BodyInput input(body);
    return RunRequest(server, input.fd());
}
