// Fuzzes the multipart reader: the input's first line is CONTENT_LENGTH, the rest the body,
// fed through a pipe as standard input. No upload temporary may outlive its items.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "fuzz/fuzz_target.h"
#include "server/request_body.h"
#include "server/server.h"

namespace fuzz_multipart {

// The process id in the path keeps parallel runs apart, so the emptiness check sees this process's
// files alone.
std::string TempFolder() {
    static std::string folder = "/tmp/fuzz-multipart-" + std::to_string(getpid()) + "/tmp";
    return folder;
}

}  // namespace fuzz_multipart

FUZZ_TARGET(multipart) {
    using namespace fuzz_multipart;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t nl = input.find('\n');
    // "5\nabc" gives length "5" and body "abc"; without a newline the whole input is the length
    // and the body is empty.
    std::string length = nl == std::string::npos ? input : input.substr(0, nl);
    std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    length = length.substr(0, length.find('\0'));

    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // The body is written before anything reads it, so one larger than the pipe's capacity would
    // block for good; this asks for 1 MiB.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    size_t off = 0;
    while (off < body.size()) {
        ssize_t w = write(fds[1], body.data() + off, body.size() - off);
        if (w <= 0) std::abort();
        off += static_cast<size_t>(w);
    }
    // With no write end left open, a CONTENT_LENGTH beyond the body meets end of file instead of a
    // read that waits forever.
    close(fds[1]);
    int savedIn = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);

    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=XyZ", 1);
    setenv("CONTENT_LENGTH", length.c_str(), 1);
    unsetenv("QUERY_STRING");
    SetRequestInput(STDIN_FILENO);
    {
        HServer server;
        HMultiPart& uploads = server.GetRequest().GetUploads();
        uploads.SetTempFolder(TempFolder());
        server.ReadRequestForResponse();
        for (size_t i = 0; i < uploads.GetCount(); ++i) {
            HFileItem& item = uploads.GetAt(i);
            if (item.m_tempPath.empty() || item.m_size < 0) continue;
            if (std::filesystem::file_size(item.m_tempPath) != static_cast<uintmax_t>(item.m_size)) std::abort();
        }
    }  // the request's uploads go with it
    std::error_code ec;
    // The existence test comes first because is_empty answers false for a missing folder, which
    // would count as a leftover.
    if (std::filesystem::exists(TempFolder(), ec) && !std::filesystem::is_empty(TempFolder(), ec)) std::abort();

    // This also closes the last pipe descriptor, dropping unread bytes before the next input.
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    return 0;
}
