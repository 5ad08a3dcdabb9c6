// Fuzzes the received-mail tree over an arbitrary mail: kinds and type texts, headers and the
// date, the text body, the parts ten levels deep with their file names, and a part's body saved
// into a folder of the target's own. Every output stays in proportion to the input, and every
// file name is one a record may keep: no separator, no control byte, not "." or "..".
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/mail_text.h"
#include "mail/received_mail.h"
#include "records/file_value_editor.h"
#include "tktools/cfxstring.h"

namespace fuzz_received_mail {

// A folder of this process, removed at exit.
const std::string& SaveFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "received-mail-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remover;
    return folder;
}

void CheckBound(const HString& text, size_t input) {
    if (static_cast<size_t>(text.GetLength()) > input * 8 + 64) std::abort();
}

void Walk(HDBMailData& node, size_t input, int depth) {
    const MailPartKind kind = node.GetKind();
    if (kind < MailPartKind::kTextPlain || kind > MailPartKind::kUnknown) std::abort();
    CheckBound(node.GetMediaType(), input);
    CheckBound(node.GetSubtype(), input);
    HString text;
    for (const char* name : {"From", "Subject", "Date", "Content-Type"}) {
        if (node.GetHeader(name, text) == nullptr && !text.IsEmpty()) std::abort();
        CheckBound(text, input);
    }
    HDateTime date{};
    node.GetDate(date);
    if (date.GetYear() != HDate::kNoYear && (date.GetYear() < 1901 || date.GetYear() > 2038)) std::abort();
    if (node.GetContent(text) == nullptr && !text.IsEmpty()) std::abort();
    CheckBound(text, input);
    if (const HString* fileName = node.GetFileName()) {
        if (!IsKeepableFileName(fileName->GetText()) || SjisFindFirstSeparator(fileName->GetText()) != nullptr ||
            std::string(fileName->GetText()).size() != static_cast<size_t>(fileName->GetLength()))
            std::abort();
        const std::string path = SaveFolder() + "/body";
        if (node.SaveBody(path.c_str())) {
            if (std::filesystem::file_size(path) > input * 8 + 64) std::abort();
            ::unlink(path.c_str());
        }
    }
    const int32_t count = node.GetPartCount();
    if (count < 0 || static_cast<size_t>(count) > CMailData::kMaxParts) std::abort();
    for (int32_t i = 0; i < count && depth < 10; ++i) {
        HDBMailPart* part = node.GetPart(i);
        if (part == nullptr) std::abort();
        Walk(*part, input, depth + 1);
    }
    if (node.GetPart(count) != nullptr) std::abort();
}

}  // namespace fuzz_received_mail

FUZZ_TARGET(received_mail) {
    using namespace fuzz_received_mail;
    // The reader takes a length of 0 as "up to the NUL": give it a terminated copy.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CMailData mail;
    if (!mail.SetSource(text.c_str(), size, kMailModeSjis)) return 0;
    HDBMailData tree(&mail, "");
    Walk(tree, size, 0);
    return 0;
}
