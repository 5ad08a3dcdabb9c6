// A received mail as a tree the mail import can question: headers by name, the sending date,
// the first plain-text body, the parts with their media types and file names, and a part's
// decoded body saved as a file. Built over the MIME reader (CMailData), which it never copies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mail/mail_data.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"

// What a node holds, from its media type; the values are those the import has always used.
enum class MailPartKind : int32_t {
    kNotAnalysed = -1,
    kTextPlain = 0,
    kTextHtml = 1,
    kAlternative = 2,
    kMultipart = 3,
    kApplication = 4,
    kGif = 5,
    kJpeg = 6,
    kPjpeg = 7,
    kPartial = 8,
    kOther = 9,
    kUnknown = 10,
};

// A stored mail file read whole (Shift_JIS charset mode).
class CDBMailData : public CMailData {
public:
    // A file that cannot be opened or read leaves the mail empty (no text). Raises
    // HToolsException 2 when the file's bytes cannot be held in memory.
    explicit CDBMailData(const char* path);
    const HString& GetPath() const { return m_path; }

private:
    HString m_path;
};

// One node of the tree over a CMailData node (the message or one MIME part), which it does not
// own and which must outlive it.
class HMailCore {
public:
    explicit HMailCore(CMailData* data) : m_data(data) {}
    virtual ~HMailCore() = default;
    HMailCore(const HMailCore&) = delete;
    HMailCore& operator=(const HMailCore&) = delete;

    // Null when the node has none.
    virtual CMailData* GetMailData() { return m_data; }

    // Sets the kind and the type texts from "Content-Type" once (none: text/plain; no data:
    // kUnknown). Later calls return at once.
    void Analyse();
    // Takes the decoded "name" of "Content-Type", else "filename" of "Content-Disposition", as
    // the node's name, keeping only what follows its last '/' or '\\'; a name that is then
    // empty, "." or "..", or holds a byte below 0x20 (but a tab, which becomes '_' as blanks do)
    // or 0x7F, is none. Once.
    void ComputeFileName();
    MailPartKind GetKind();

protected:
    // The decoded text of the first plain-text body below this node into out: 1, or 0 for none
    // (deeper than ten levels, a mixed multipart whose first part holds no text, any other kind).
    int32_t FindTextBody(CMailBuffer& out, int32_t depth);

    CMailData* m_data;
    MailPartKind m_kind = MailPartKind::kNotAnalysed;
    HString m_contentType;
    HString m_mediaType;
    HString m_type;
    HString m_subtype;
    HString m_name;
    HString m_fileName;
    bool m_fileNameDone = false;
};

class HDBMailParts;
class HDBMailPart;

// The whole received mail: the node of the message, the path of its stored file, and its
// top-level parts (listed on first request).
class HDBMailData : public HMailCore {
public:
    // path: the stored file the data was read from; null or empty for none.
    HDBMailData(CMailData* data, const char* path);
    ~HDBMailData() override;

    CMailData* GetMailData() override { return m_data; }
    // The decoded header value copied into out and &out returned; a missing header (or no
    // data) empties out and returns null.
    virtual const HString* GetHeader(const char* name, HString& out);
    // The "Date" header as a local date-time; the empty date-time when it is missing or does
    // not parse.
    virtual void GetDate(HDateTime& out);
    // The decoded text of the first plain-text body into out and &out returned; none: out
    // empty and null.
    virtual const HString* GetContent(HString& out);
    virtual int32_t GetPartCount();
    // The top-level part at a 0-based index, null past the end. Owned by this node.
    virtual HDBMailPart* GetPart(int32_t index);
    virtual const HString& GetMediaType();
    virtual const HString& GetType();
    virtual const HString& GetSubtype();
    // The file name (blanks and tabs as '_') when the node carries a name, else null.
    virtual const HString* GetFileName();
    // Writes the decoded body (transfer encoding undone) into a new or truncated file at path
    // and syncs it. 1 on success; 0 for no data, an empty body, a file that cannot be made or
    // written (a partial file may then remain).
    virtual int32_t SaveBody(const char* path);
    // The parts list, made on first call.
    virtual HDBMailParts* GetParts();

    const HString& GetPath() const { return m_path; }

private:
    HString m_path;
    std::unique_ptr<HDBMailParts> m_parts;
};

// One MIME part of a mail, made by its parent's parts list; it has no path.
class HDBMailPart : public HDBMailData {
public:
    explicit HDBMailPart(CMailData* data) : HDBMailData(data, nullptr) {}
};

// The owned parts of one node, in the order of the body.
class HDBMailParts {
public:
    // Wraps every top-level part of data (none for a body that is not multipart). Raises
    // HToolsException 2 when memory runs out.
    explicit HDBMailParts(CMailData* data);
    virtual ~HDBMailParts();
    HDBMailParts(const HDBMailParts&) = delete;
    HDBMailParts& operator=(const HDBMailParts&) = delete;

    virtual int32_t GetCount();
    // Null past the end.
    virtual HDBMailPart* GetAt(int32_t index);

private:
    std::vector<std::unique_ptr<HDBMailPart>> m_parts;
};
