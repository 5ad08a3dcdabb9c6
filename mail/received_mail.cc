// The received-mail tree: reading a stored mail file, analysing nodes, finding the text body,
// listing and saving parts.
#include "mail/received_mail.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/mail_date.h"
#include "mail/mail_text.h"
#include "records/file_value_editor.h"
#include "script/string_command.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace {

// The kind names in matching order, each compared over its own length.
struct KindName {
    // Analyse compares only this many bytes of the media type, so length has to equal the length
    // of name.
    const char* name;
    int32_t length;
    MailPartKind kind;
};
// The first match wins, so "multipart/alternative" has to stand before the shorter "multipart",
// which would match it too.
constexpr KindName kKindNames[] = {
    {"text/plain", 10, MailPartKind::kTextPlain},        {"text/html", 9, MailPartKind::kTextHtml},
    {"multipart/alternative", 21, MailPartKind::kAlternative}, {"multipart", 9, MailPartKind::kMultipart},
    {"application", 11, MailPartKind::kApplication},     {"image/gif", 9, MailPartKind::kGif},
    {"image/jpeg", 10, MailPartKind::kJpeg},             {"image/pjpeg", 11, MailPartKind::kPjpeg},
    {"message/partial", 15, MailPartKind::kPartial},
};

// The buffer's bytes as a text; false when they do not fit one.
bool AssignBuffer(HString& out, const CMailBuffer& buffer) {
    // Keeps the length within half the int32_t range before the cast below; on false, out is left
    // as it was.
    if (buffer.GetLength() >= static_cast<size_t>(INT32_MAX) / 2) return false;
    out.Assign(buffer.GetText(), static_cast<int32_t>(buffer.GetLength()));
    return true;
}

[[noreturn]] void RaiseNoMemory() { throw HToolsException(HToolsCode::kNoMemory); }

}  // namespace

// A null path counts as an empty one. The mail gets its bytes only at the end, so each early
// return leaves it empty.
CDBMailData::CDBMailData(const char* path) : m_path(path != nullptr ? path : "") {
    HFile file;
    HFileException status;
    if (path == nullptr || !file.Open(path, OpenBinary | OpenRead, &status)) return;
    char* buffer = nullptr;
    size_t got = 0;
    try {
        const int64_t length = file.GetLength();
        if (length < 0) return;
        if (static_cast<uint64_t>(length) >= SIZE_MAX / 2) RaiseNoMemory();
        // The extra byte keeps the request above zero for an empty file, where malloc(0) may
        // return null and pass for lack of memory.
        buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (buffer == nullptr) RaiseNoMemory();
        while (got < static_cast<size_t>(length)) {
            const size_t left = static_cast<size_t>(length) - got;
            // Read takes a 32-bit count, so a large file is fetched in slices of at most 1 GiB.
            const uint32_t n = file.Read(buffer + got, static_cast<uint32_t>(left < (1u << 30) ? left : (1u << 30)));
            if (n == 0) break;  // the file shrank meanwhile: what was read is the mail
            got += n;
        }
    } catch (const HFileException&) {
        // RaiseNoMemory is called only while buffer is null, so this is the one failing path with
        // memory to release.
        std::free(buffer);
        return;
    }
    // Passes got, not length, because the file may have ended early. The buffer is not freed here
    // after this call.
    AdoptSource(buffer, 0, got, kMailModeSjis);
}

// ---- HMailCore

void HMailCore::Analyse() {
    // The kind doubles as the "done" flag: each path below leaves it at something other than
    // kNotAnalysed.
    if (m_kind != MailPartKind::kNotAnalysed) return;
    CMailData* data = GetMailData();
    if (data == nullptr) {
        m_kind = MailPartKind::kUnknown;
        return;
    }
    CMailBuffer value;
    // A header too long for an HString is treated like a missing one, and both give the MIME
    // default of text/plain.
    if (!data->GetDecodedHeader("Content-Type", value) || !AssignBuffer(m_contentType, value)) {
        m_kind = MailPartKind::kTextPlain;
        m_contentType = "text/plain";
        m_mediaType = "text/plain";
        m_type = "text";
        m_subtype = "plain";
        return;
    }
    // "Image/JPEG; name=a.jpg" gives media type "Image/JPEG", type "Image" and subtype "JPEG". The
    // case stays as sent. Without a slash the whole media type is the type and the subtype is
    // empty.
    const int32_t semicolon = m_contentType.Find(';');
    m_mediaType = semicolon < 0 ? m_contentType : m_contentType.Left(semicolon);
    m_mediaType.Trim();
    const int32_t slash = m_mediaType.Find('/');
    m_type = slash < 0 ? m_mediaType : m_mediaType.Left(slash);
    m_subtype = slash < 0 ? HString() : m_mediaType.Mid(slash + 1);
    for (const KindName& entry : kKindNames) {
        // Compares prefixes without regard to case, so "multipart/mixed" and "application/pdf"
        // match the general entries. The length test keeps a shorter media type from being
        // compared past its end.
        if (m_mediaType.GetLength() >= entry.length && StrCompareNoCaseLen(m_mediaType.GetText(), entry.name, entry.length) == 0) {
            m_kind = entry.kind;
            return;
        }
    }
    m_kind = m_mediaType.CompareNoCase("text") == 0 ? MailPartKind::kTextPlain : MailPartKind::kOther;
    // A kind name anywhere in the header text still decides, as it always has.
    for (const KindName& entry : kKindNames) {
        // Unlike the pass above, this one minds case and also looks into the parameters.
        if (std::strstr(m_contentType.GetText(), entry.name) != nullptr) {
            m_kind = entry.kind;
            return;
        }
    }
}

MailPartKind HMailCore::GetKind() {
    Analyse();
    return m_kind;
}

void HMailCore::ComputeFileName() {
    if (m_fileNameDone) return;
    // Set before the work, so a node without a usable name is not searched again on each call.
    m_fileNameDone = true;
    Analyse();
    CMailData* data = GetMailData();
    if (data == nullptr) return;
    CMailBuffer value;
    // An empty "name" is passed over like a missing one, and the file name of the disposition gets
    // its turn.
    if (!data->GetDecodedHeaderParameter("Content-Type", "name", value) || value.GetLength() == 0) {
        value.Clear();
        if (!data->GetDecodedHeaderParameter("Content-Disposition", "filename", value)) return;
    }
    HString name;
    if (!AssignBuffer(name, value)) return;
    // The name goes into a stored value and download headers: a path in it keeps its last
    // part, and a name no file could have (a NUL shows as a length beyond the text) is none.
    if (std::strlen(name.GetText()) != static_cast<size_t>(name.GetLength())) return;
    // The search has to know Shift_JIS, where the second byte of a character can be 0x5C, the code
    // of '\\'. The separator points into name, so the new text is built before name is replaced.
    if (const char* separator = SjisFindLastSeparator(name.GetText())) name = HString(separator + 1);
    // Blanks and tabs become '_' in the name a record keeps, so a tab is no control byte there.
    HString fileName(name);
    SpacesToUnderscores(fileName);
    if (!IsKeepableFileName(fileName.GetText())) return;
    // Both names are set together or not at all; GetFileName relies on this when it tests m_name
    // but returns m_fileName.
    m_name = name;
    m_fileName = fileName;
}

// Walks down recursively: in a mixed multipart whose first part is an alternative holding
// text/plain, the calls run at depths 0, 1 and 2, and the last one appends the text. The first
// plain or alternative part met settles the result, even when it yields nothing.
int32_t HMailCore::FindTextBody(CMailBuffer& out, int32_t depth) {
    if (depth > 10) return 0;
    Analyse();
    CMailData* data = GetMailData();
    if (m_kind == MailPartKind::kUnknown || data == nullptr) return 0;
    const size_t parts = data->ParseMultipart();
    if (m_kind == MailPartKind::kTextPlain) {
        // A node typed as plain text whose body still splits into parts is not taken as text.
        if (parts != 0) return 0;
        const size_t before = out.GetLength();
        if (data->GetBodyText(out, true) && out.GetLength() > before && out.AppendText(nullptr, 0)) return 1;
        // Takes back just what this call added: if out grew from 100 to 105 bytes, the argument is
        // 5.
        out.Truncate(out.GetLength() - before);
        return 0;
    }
    if (m_kind != MailPartKind::kAlternative && m_kind != MailPartKind::kMultipart) return 0;
    for (size_t i = 0; i < parts; ++i) {
        CMailData* partData = nullptr;
        if (!data->GetPart(i, &partData)) return 0;
        // A temporary node is enough here, because HMailCore does not own the data it points to.
        HMailCore part(partData);
        const MailPartKind kind = part.GetKind();
        if (kind == MailPartKind::kTextPlain || kind == MailPartKind::kAlternative) return part.FindTextBody(out, depth + 1);
        // In a mixed multipart only the first part can hold the text.
        if (m_kind == MailPartKind::kMultipart) return 0;
    }
    return 0;
}

// ---- HDBMailData

HDBMailData::HDBMailData(CMailData* data, const char* path) : HMailCore(data), m_path(path != nullptr ? path : "") {}

// Defined here, where HDBMailParts is a complete type, as the unique_ptr to it needs for deletion.
HDBMailData::~HDBMailData() = default;

const HString* HDBMailData::GetHeader(const char* name, HString& out) {
    out.Assign("", 0);
    CMailData* data = GetMailData();
    CMailBuffer value;
    if (data == nullptr || !data->GetDecodedHeader(name, value) || !AssignBuffer(out, value)) return nullptr;
    return &out;
}

void HDBMailData::GetDate(HDateTime& out) {
    // Set first, so a missing or unreadable date needs no further handling.
    out = kEmptyDateTime;
    HString text;
    int64_t seconds = 0;
    if (GetHeader("Date", text) && ParseMailDate(text.GetText(), &seconds)) out.SetFromTime(static_cast<time_t>(seconds));
}

const HString* HDBMailData::GetContent(HString& out) {
    out.Assign("", 0);
    CMailBuffer text;
    if (!FindTextBody(text, 0) || !AssignBuffer(out, text)) return nullptr;
    return &out;
}

int32_t HDBMailData::GetPartCount() { return GetParts()->GetCount(); }

HDBMailPart* HDBMailData::GetPart(int32_t index) { return GetParts()->GetAt(index); }

const HString& HDBMailData::GetMediaType() {
    Analyse();
    return m_mediaType;
}

const HString& HDBMailData::GetType() {
    Analyse();
    return m_type;
}

const HString& HDBMailData::GetSubtype() {
    Analyse();
    return m_subtype;
}

const HString* HDBMailData::GetFileName() {
    ComputeFileName();
    return m_name.IsEmpty() ? nullptr : &m_fileName;
}

int32_t HDBMailData::SaveBody(const char* path) {
    CMailData* data = GetMailData();
    CMailBuffer body;
    // The body is decoded before the file is opened, so a part without one leaves an existing file
    // at path untouched.
    if (data == nullptr || path == nullptr || !data->GetBodyText(body, false) || body.GetLength() == 0) return 0;
    HFile file;
    HFileException status;
    if (!file.Open(path, OpenCreate | OpenBinary | ShareDenyAll | OpenRead | OpenWrite, &status)) return 0;
    try {
        for (size_t done = 0; done < body.GetLength();) {
            const size_t left = body.GetLength() - done;
            const uint32_t n = static_cast<uint32_t>(left < (1u << 30) ? left : (1u << 30));
            // A failed write throws, so done counts only bytes that Write has accepted.
            file.Write(body.GetText() + done, n);
            done += n;
        }
        // The bytes reach the disk before a queued move gives them the record's name.
        const int32_t synced = file.Flush();
        // Close can throw too; the handler then returns 0 even though the flush succeeded.
        file.Close();
        return synced;
    } catch (const HFileException&) {
        try {
            file.Close();
        } catch (const HFileException&) {
            // The write failed already; the close adds nothing.
        }
        return 0;
    }
}

HDBMailParts* HDBMailData::GetParts() {
    // The list is built once and kept, so the part pointers handed out stay valid as long as this
    // node lives.
    if (!m_parts) {
        m_parts.reset(new (std::nothrow) HDBMailParts(GetMailData()));
        if (!m_parts) RaiseNoMemory();
    }
    return m_parts.get();
}

// ---- HDBMailParts

HDBMailParts::HDBMailParts(CMailData* data) {
    // The parse supplies the count that bounds the GetPart calls below.
    const size_t count = data != nullptr ? data->ParseMultipart() : 0;
    for (size_t i = 0; i < count; ++i) {
        CMailData* part = nullptr;
        // A part that cannot be fetched ends the list, and the ones before it remain.
        if (!data->GetPart(i, &part)) break;
        // Owned before push_back, so the node is freed if the vector cannot grow.
        std::unique_ptr<HDBMailPart> node(new (std::nothrow) HDBMailPart(part));
        if (!node) RaiseNoMemory();
        m_parts.push_back(std::move(node));
    }
}

HDBMailParts::~HDBMailParts() = default;

int32_t HDBMailParts::GetCount() { return static_cast<int32_t>(m_parts.size()); }

HDBMailPart* HDBMailParts::GetAt(int32_t index) {
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    return index >= 0 && static_cast<size_t>(index) < m_parts.size() ? m_parts[static_cast<size_t>(index)].get() : nullptr;
}
