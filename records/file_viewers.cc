// The File and Image value viewers.
#include "records/file_viewers.h"

#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_services.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/relations.h"
#include "objstore/dispatch.h"
#include "query/value_getters.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "script/string_command.h"
#include "tktools/args.h"
#include "tktools/cfxfile.h"
#include "tktools/url_coding.h"

namespace {

// Turns one record's attachment name or picture address into HTML on the running script's output.
// A File value is turned into a disk path from library, record and field numbers, and only a file
// found there gets a download address. An Image value is itself the address and only has its
// scheme checked. Both viewers fix their thumbnail size at construction and give the picture
// element and the lightbox script one shared id. Configure has to run before Write for a
// configured base address to reach the links.
HResponse& Page() { return GetScript().Output(); }

// A null object reads as 0, so a null record gets number 0 through RecordNumber.
int32_t IntOf(HObject* object, const char* name) {
    return object != nullptr ? object->GetProperty(name).AsInt() : 0;
}

int32_t RecordNumber(HObject* record) { return IntOf(record, "RNumber"); }

// "<fid>_<record number>": the id suffix of the picture element and the lightbox's names.
HString LinkId(int32_t fid, int32_t record) {
    // Field 7 and record 42 give "7_42", which the writers below turn into the element id
    // "tv_img7_42".
    HString id;
    id.Format("%d_%d", fid, record);
    return id;
}

// A file name or a refused address as page text. "&" is escaped too: a name is never markup,
// and "a&copy.pdf" must not show a copyright sign.
void WriteNameText(std::string_view name) { Page().PrintEscaped(name, true, true); }

// " width" and " height" of a thumbnail, each only when above 0.
void WriteThumbnailAttributes(const HDBThumbnailSize& size) {
    // A given size may still have one side at 0. Then only the other attribute is written, and the
    // browser scales the picture in proportion.
    if (!size.given) return;
    PrintIntAttribute("width", size.width);
    PrintIntAttribute("height", size.height);
}

// The end of a picture element: border, thumbnail size and the id the lightbox finds it by.
void WriteImageTail(const HDBThumbnailSize& size, const HString& linkId) {
    // The caller has already written "<img" and the src attribute. This call closes the tag, so
    // further attributes have to go in before its last line.
    PrintAttribute("border", "0");
    WriteThumbnailAttributes(size);
    Page().PutPageText(" id=\"tv_img");
    Page().PutPageText(linkId.GetText());
    Page().PutPageText("\">");
}

}  // namespace

// The column format replaces the field's size as a whole and the two are never mixed: a field size
// of 100 x 50 with a switched-on column of 0 x 80 gives 0 x 80, not 100 x 80.
HDBThumbnailSize ReadThumbnailSize(HDBField& settingField, HObject* columnFormat) {
    HDBThumbnailSize size;
    if (HObject* own = settingField.GetObject("Thumbnail")) {
        size.width = IntOf(own, "Width");
        size.height = IntOf(own, "Height");
        // The field's own size needs both sides. With 100 x 0 the width stays 100 in the result,
        // but given is false and no attribute is written.
        size.given = size.width != 0 && size.height != 0;
    }
    HObject* column = columnFormat != nullptr ? columnFormat->GetObject("Thumbnail") : nullptr;
    // One nonzero side is enough here, unlike above, but the column's own switch must be on as
    // well.
    if (column != nullptr && IntOf(column, "Thumbnail") != 0 &&
        (IntOf(column, "Width") != 0 || IntOf(column, "Height") != 0)) {
        size.width = IntOf(column, "Width");
        size.height = IntOf(column, "Height");
        size.given = true;
    }
    return size;
}

// "pics/cat.png?s=2" gives "cat.png", while "pics/" stays whole because nothing follows its slash.
// The slash is sought before the question mark, so one inside a query counts too: "show?f=a/b.png"
// gives "b.png".
std::string ImageTitle(std::string_view url) {
    std::string_view title = url;
    const size_t slash = url.rfind('/');
    if (slash != std::string_view::npos && slash + 1 < url.size()) title = url.substr(slash + 1);
    const size_t question = title.find('?');
    if (question != std::string_view::npos && question > 0) title = title.substr(0, question);
    return std::string(title);
}

// ---- File

HDBFileValueViewer::HDBFileValueViewer(HDBValueGetter& source, HDBField& field, HDBField& settingField,
                                       HObject* columnFormat)
    : m_source(source),
      m_inline(IntOf(&settingField, "Inline")),
      m_library(GetLibraryOfObject(&settingField)),
      m_fid(static_cast<int32_t>(settingField.GetID())),
      m_thumbnail(ReadThumbnailSize(settingField, columnFormat)) {
    // The viewing members keep their 0 and null defaults here, which Write takes to mean that the
    // attachment belongs to the record it is given.
    if (&field == &settingField) return;
    m_viewingFid = static_cast<int32_t>(field.GetID());
    m_viewingInner = GetOwningInner(&field);
    // The cast gives null for any other kind of relation. Write then looks up no related record
    // and uses number 0.
    m_relation = dynamic_cast<HDBFieldRelation*>(field.GetLookupRelation());
}

// The record passed in must be the one that owns the attachment, not the one being viewed. Library
// 3, record 42, field 7 and "a.pdf" end the address with
// "?page=DBDownload&did=3&rid=42&fid=7&ct=1&fileext=.pdf".
void HDBFileValueViewer::BuildDownloadURL(const char* fileName, int32_t record, std::string& target) const {
    if (!m_baseURL.empty()) {
        target += m_baseURL;
    } else {
        target += HDBLibraryServices::Require().GetProgramFileName();
    }
    target += HStringCommand::MakeFileNamePath(fileName).GetText();
    target += "?page=DBDownload&did=" + std::to_string(m_library) + "&rid=" + std::to_string(record) +
              "&fid=" + std::to_string(m_fid) + "&ct=1";
    HString extension;
    if (GetFileExtension(fileName, extension)) {
        std::string encoded = extension.GetText();
        UrlEncodeString(encoded);
        target += "&fileext=." + encoded;
    }
}

void HDBFileValueViewer::Write(HObject* record) {
    const HValue value = m_source.GetValue(record);
    if (value.IsEmpty()) return Page().PutPageText("<br>");
    const std::string name = value.AsString();

    int32_t number = RecordNumber(record);
    HString linkId = LinkId(m_fid, number);
    if (m_viewingFid != 0) {
        // The id takes the viewing field and record, while the path and address below take the
        // related record. Rows 10 and 11 that both point to record 5 thus share one file but keep
        // separate element ids.
        linkId = LinkId(m_viewingFid, number);
        HObject* related = m_relation != nullptr ? GetRelatedRecord(m_viewingInner, *m_relation, record) : nullptr;
        number = related != nullptr ? RecordNumber(related) : 0;
    }

    HString path;
    // m_fid is the File field that holds the attachment in both cases, and the number has been
    // switched to the owning record by now.
    BuildAttachmentPath(path, m_library, number, m_fid);
    if (!FileExists(path.GetText())) return WriteNameText(name);

    const bool image = IsInlineImageFileName(name.c_str());
    const bool lightbox = image && IsLightboxEnabled();
    // The address is complete before anything refers to it.
    std::string url;
    BuildDownloadURL(name.c_str(), number, url);
    // The opening and the closing link tag at the end hang on the same flag, so a change to one
    // condition must be made to both.
    if (!lightbox) {
        Page().PutPageText("<a");
        PrintUrlAttribute("href", url);
        Page().PutPageText(">");
    }
    if (image && m_inline != 0) {
        PrintLightboxScript(url.c_str(), name.c_str(), linkId);
        Page().PutPageText("<img");
        PrintUrlAttribute("src", url);
        WriteImageTail(m_thumbnail, linkId);
    } else if (image) {
        // Without the inline flag the file name stands in for the picture: the div around it
        // carries the id that the script was given.
        PrintLightboxScript(url.c_str(), name.c_str(), linkId);
        Page().PutPageText("<div id=\"tv_img");
        Page().PutPageText(linkId.GetText());
        Page().PutPageText("\">");
        PrintTagOpen("u");
        PrintTagClose();
        WriteNameText(name);
        PrintEndTag("u");
        Page().PutPageText("</div>");
    } else {
        WriteNameText(name);
    }
    if (!lightbox) Page().PutPageText("</a>");
}

// Neither the disk nor the relation is consulted, so a name appears here even when its file is
// gone.
void HDBFileValueViewer::WritePlain(HObject* record) {
    const HValue value = m_source.GetValue(record);
    if (value.IsEmpty()) return Page().PutPageText("<br>");
    WriteNameText(value.AsString());
}

const HValue& HDBFileValueViewer::Configure(HArgs& args) {
    // The count is tested first, so GetAt is not reached with too few arguments. An empty address
    // brings back the program's name, because BuildDownloadURL tests for an empty base.
    if (args.GetCount() >= 2 && IsName(args.GetAt(0).AsString(), "RServer")) m_baseURL = args.GetAt(1).AsString();
    return HValue::Empty();
}

// ---- Image

HDBImageValueViewer::HDBImageValueViewer(HDBValueGetter& source, HDBField& field, HDBField& settingField,
                                         HObject* columnFormat)
    : m_source(source),
      m_viewingFid(static_cast<int32_t>(field.GetID())),
      m_thumbnail(ReadThumbnailSize(settingField, columnFormat)) {}

void HDBImageValueViewer::Write(HObject* record) {
    const HValue value = m_source.GetValue(record);
    if (value.IsEmpty()) return Page().PutPageText("<br>");
    const std::string url = value.AsString();
    // A value imported past the editor's check may name a script: it is shown, never fetched.
    if (!IsAllowedUrlScheme(url.c_str(), false)) return WriteNameText(url);

    // The id comes from the field being read, even when the thumbnail settings belong to another
    // field.
    const HString linkId = LinkId(m_viewingFid, RecordNumber(record));
    const bool lightbox = IsLightboxEnabled();
    if (lightbox) {
        // With the lightbox on, the script takes the place of the link, so the picture is not
        // wrapped in an anchor as well.
        PrintLightboxScript(url.c_str(), ImageTitle(url).c_str(), linkId);
    } else {
        Page().PutPageText("<a");
        PrintUrlAttribute("href", url);
        Page().PutPageText(">");
    }
    Page().PutPageText("<img");
    PrintUrlAttribute("src", url);
    WriteImageTail(m_thumbnail, linkId);
    if (!lightbox) Page().PutPageText("</a>");
}
