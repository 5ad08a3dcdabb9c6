// Fuzzes the POP3 client over a server's answers. After a fixed greeting and log-in, the input
// holds the answers to STAT, LIST, UIDL and RETR, each a sequence of chunks (a length byte and its
// bytes; a length byte of 0 ends the answer). Byte 0 picks how the server ends (silence, close,
// broken connection) and whether the head of the body is kept. Every operation ends with a result
// or an error; a message streamed to a file is exactly the message unstuffed, without the
// terminating line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "mail/pop3_client.h"
#include "tests/support/mail_dialogue.h"

namespace fuzz_pop3_answers {

// The message as a file should hold it: after the status line, up to the terminating line,
// header lines as they are and body lines without a leading dot. False without a terminating line.
bool Unstuffed(std::vector<std::string> chunks, std::string* message) {
    std::string text;
    for (const std::string& c : chunks) text += c;
    for (char& c : text)
        if (c == '\0') c = ' ';
    size_t at = text.find("\r\n");
    if (at == std::string::npos) return false;
    at += 2;
    bool body = false;
    message->clear();
    for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
        std::string line = text.substr(at, lf + 1 - at);
        if (line == ".\r\n") return true;
        if (body && line[0] == '.') line.erase(0, 1);
        if (line == "\r\n") body = true;
        *message += line;
    }
    return false;
}

}  // namespace fuzz_pop3_answers

FUZZ_TARGET(pop3_answers) {
    using namespace fuzz_pop3_answers;
    if (size < 1) return 0;
    auto end = static_cast<MailDialogue::End>(data[0] % 3);
    bool keepHead = data[0] & 4;
    std::vector<std::vector<std::string>> answers = {{"+OK user\r\n"}, {"+OK pass\r\n"}, {}};
    for (size_t at = 1; at < size && answers.size() <= 6;) {  // up to the RETR answer and one more
        size_t n = std::min<size_t>(data[at], size - at - 1);
        if (data[at] == 0) {
            answers.emplace_back();
            ++at;
            continue;
        }
        answers.back().emplace_back(reinterpret_cast<const char*>(data + at + 1), n);
        at += 1 + n;
    }
    std::vector<std::string> retr = answers.size() > 5 ? answers[5] : std::vector<std::string>{};
    MailDialogue server({"+OK ready <1.2@test>\r\n"}, answers, end);
    CPop3Client client;
    client.SetByteSource(&server);
    client.SetAccount("user", "secret", "pop.test", 110);
    uint32_t count = client.Stat(false);
    if (count == 0) return 0;
    bool listed = client.List() != nullptr;
    bool identified = client.Uidl() != nullptr;
    int fd = memfd_create("pop3-answers", 0);
    if (fd < 0) return 0;
    CMailData message;
    int ok = client.RetrieveToFile(0, fd, message, keepHead);
    std::string expected;
    if (ok && listed && identified) {
        if (!Unstuffed(retr, &expected) || StreamedText(fd) != expected) std::abort();
    }
    close(fd);
    client.Quit();
    return 0;
}
