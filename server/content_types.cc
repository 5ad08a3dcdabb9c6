// The content-type table and the "MIME" object.
#include "server/content_types.h"

#include <strings.h>

#include "tktools/value.h"

namespace {

// Finds the content type that belongs to a file extension and offers it through the properties of
// the "MIME" object. LookupContentType walks one constant table from the top and stops at the
// first matching row. MimeType::SetFromFileName cuts the extension from a file name, asks the
// lookup and falls back to application/octet-stream when it finds nothing. HMIMEFile picks its
// handlers by property name from small static tables and answers reads from m_type, which has to
// be valid first.
struct ContentTypeEntry {
    const char* mainType;
    const char* subType;
    // Written without the dot. When an extension occurs twice, only its first row can be reached:
    // "mpeg" answers audio/mpeg, while "mpg" answers video/mpeg.
    const char* extension;
};

// In lookup order: "mpeg" is audio before it is video.
constexpr ContentTypeEntry kContentTypeTable[] = {
    // text
    {"text", "plain", "txt"},
    {"text", "html", "html"},
    {"text", "html", "htm"},
    {"text", "xml", "xml"},
    {"text", "xml", "xsl"},
    {"text", "richtext", "rtx"},
    {"text", "x-sgml", "sgml"},
    {"text", "x-sgml", "sgm"},
    {"text", "css", "css"},
    {"text", "x-vcard", "vcf"},
    {"text", "calendar", "vcs"},
    // message
    {"message", "rfc822", "eml"},
    // image
    {"image", "gif", "gif"},
    {"image", "jpeg", "jpeg"},
    {"image", "jpeg", "jpg"},
    {"image", "jpeg", "jpe"},
    {"image", "png", "png"},
    {"image", "pjpeg", "pjpeg"},
    {"image", "tiff", "tiff"},
    {"image", "tiff", "tif"},
    {"image", "bmp", "bmp"},
    {"image", "x-xbitmap", "xbm"},
    {"image", "x-xpixmap", "xpm"},
    {"image", "x-jg", "art"},
    {"image", "x-cmu-raster", "ras"},
    {"image", "x-portable-anymap", "pnm"},
    {"image", "x-portable-bitmap", "pbm"},
    {"image", "x-portable-graymap", "pgm"},
    {"image", "x-portable-pixmap", "ppm"},
    {"image", "x-rgb", "rgb"},
    {"image", "x-xwindowdump", "xwd"},
    // application
    {"application", "msword", "doc"},
    {"application", "msword", "dot"},
    {"application", "vnd.ms-excel", "xls"},
    {"application", "vnd.ms-powerpoint", "ppt"},
    {"application", "vnd.ms-powerpoint", "pps"},
    {"application", "vnd.ms-powerpoint", "pot"},
    {"application", "vnd.ms-project", "mpp"},
    {"application", "vnd.ms-access", "mdb"},
    {"application", "pdf", "pdf"},
    {"application", "x-js-taro", "jtd"},
    {"application", "rtf", "rtf"},
    {"application", "vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application", "vnd.ms-word.document.macroEnabled.12", "docm"},
    {"application", "vnd.openxmlformats-officedocument.wordprocessingml.template", "dotx"},
    {"application", "vnd.ms-word.template.macroEnabled.12", "dotm"},
    {"application", "vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application", "vnd.ms-excel.sheet.macroEnabled.12", "xlsm"},
    {"application", "vnd.openxmlformats-officedocument.spreadsheetml.template", "xltx"},
    {"application", "vnd.ms-excel.template.macroEnabled.12", "xltm"},
    {"application", "vnd.ms-excel.sheet.binary.macroEnabled.12", "xlsb"},
    {"application", "vnd.ms-excel.addin.macroEnabled.12", "xlam"},
    {"application", "vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application", "vnd.ms-powerpoint.presentation.macroEnabled.12", "pptm"},
    {"application", "vnd.openxmlformats-officedocument.presentationml.template", "potx"},
    {"application", "vnd.ms-powerpoint.template.macroEnabled.12", "potm"},
    {"application", "vnd.ms-powerpoint.addin.macroEnabled.12", "ppam"},
    {"application", "vnd.openxmlformats-officedocument.presentationml.slideshow", "ppsx"},
    {"application", "vnd.ms-powerpoint.slideshow.macroEnabled.12", "ppsm"},
    {"application", "vnd.openxmlformats-officedocument.presentationml.slide", "sldx"},
    {"application", "vnd.ms-powerpoint.slide.macroEnabled.12", "sldm"},
    {"application", "vnd.ms-officetheme", "thmx"},
    {"application", "x-msdownload", "exe"},
    {"application", "x-zip-compressed", "zip"},
    {"application", "x-gzip", "gz"},
    {"application", "x-compress", "z"},
    {"application", "x-compressed", "tgz"},
    {"application", "x-tar", "tar"},
    {"application", "x-gtar", "gtar"},
    {"application", "x-stuffit", "sit"},
    {"application", "postscript", "ai"},
    {"application", "postscript", "eps"},
    {"application", "postscript", "ps"},
    {"application", "x-netcdf", "cdf"},
    {"application", "x-netcdf", "nc"},
    {"application", "fractals", "fif"},
    {"application", "mac-binhex40", "hqx"},
    {"application", "mac-compactpro", "cpt"},
    {"application", "x-perl", "pl"},
    {"application", "x-javascript", "js"},
    {"application", "x-tex", "tex"},
    {"application", "x-latex", "latex"},
    {"application", "x-dvi", "dvi"},
    {"application", "x-troff-man", "man"},
    {"application", "x-director", "dcr"},
    {"application", "x-director", "dir"},
    {"application", "x-director", "dxr"},
    {"application", "x-shockwave-flash", "swf"},
    {"application", "vnd.fujixerox.docuworks", "xdw"},
    {"application", "vnd.fujixerox.docuworks.binder", "xbd"},
    // audio
    {"audio", "basic", "au"},
    {"audio", "basic", "snd"},
    {"audio", "midi", "mid"},
    {"audio", "midi", "midi"},
    {"audio", "midi", "rmi"},
    {"audio", "x-aiff", "aif"},
    {"audio", "x-aiff", "aifc"},
    {"audio", "x-aiff", "aiff"},
    {"audio", "x-pn-realaudio", "ra"},
    {"audio", "x-pn-realaudio", "ram"},
    {"audio", "x-wav", "wav"},
    {"audio", "mpeg", "mpeg"},
    {"audio", "mpeg", "mp2"},
    {"audio", "mpeg", "mp3"},
    // video
    {"video", "mpeg", "mpeg"},
    {"video", "mpeg", "mpg"},
    {"video", "mpeg", "mpe"},
    {"video", "mpeg", "mpa"},
    {"video", "mpeg", "m1v"},
    {"video", "quicktime", "qt"},
    {"video", "quicktime", "mov"},
    {"video", "avi", "avi"},
    {"video", "vdo", "vdo"},
    {"video", "x-sgi-movie", "movie"},
    // model
    {"model", "vrml", "wrl"},
    {"model", "vrml", "vrml"},
};

}  // namespace

bool LookupContentType(const char* extension, HBaseString& mainType, HBaseString& subType) {
    // Both outputs are emptied before anything else, so a false answer never leaves an earlier
    // type behind. The extension must therefore not point into the text of either output.
    mainType.Assign("");
    subType.Assign("");
    if (extension == nullptr || *extension == '\0') return false;
    for (const ContentTypeEntry& e : kContentTypeTable) {
        // The whole extension has to match, with case ignored: "JPG" finds the "jpg" row, but
        // "htmlx" does not find "html".
        if (::strcasecmp(e.extension, extension) != 0) continue;
        mainType.Assign(e.mainType);
        subType.Assign(e.subType);
        return true;
    }
    return false;
}

void MimeType::Clear() {
    mainType.Assign("");
    subType.Assign("");
    extension.Assign("");
    nameSet = 0;
}

void MimeType::SetFromFileName(const char* fileName) {
    // Clearing first means nothing of an earlier name survives. A null or empty name stops in this
    // cleared state, with nameSet 0 and without the octet-stream fallback.
    Clear();
    if (fileName == nullptr || *fileName == '\0') return;
    // Set before the type is looked up, so a name with an unknown extension still counts as given.
    nameSet = 1;
    HString name(fileName);
    int32_t dot = name.ReverseFind('.');
    // The last dot decides, and something must follow it: "archive.tar.gz" is looked up as "gz",
    // while "name." has no extension. In "a.txt" the dot is at 1 and the length is 5, so the text
    // from position 2, "txt", is used. The whole path is searched, so "dir.d/file" yields
    // "d/file", which matches no row and takes the fallback.
    if (dot >= 0 && dot + 1 < name.GetLength()) {
        HString ext = name.Mid(dot + 1);
        if (LookupContentType(ext.GetText(), mainType, subType)) {
            // Keeps the spelling of the file name, not that of the table: "A.TXT" stores "TXT".
            extension = ext;
            return;
        }
    }
    // Reached without a dot, with nothing after it, or with an extension the table lacks. The
    // failed lookup left both parts empty, and extension stays empty too, so an unknown extension
    // is not kept.
    mainType.Assign("application");
    subType.Assign("octet-stream");
}

void HMIMEFile::SetProperty(const char* name, const char* text) {
    HValue value;
    // A null text is stored as an empty one. The call below passes an HValue and so picks the
    // other overload, which keeps the table of writable names in one place.
    value.SetString(text != nullptr ? text : "");
    SetProperty(name, value);
}

void HMIMEFile::SetProperty(const char* name, const HValue& value) {
    // A new writable property needs a row here and a member function taking the value. A name
    // without a row is ignored silently; unlike GetProperty, this method does not hand it on to
    // HObject.
    static constexpr HSetterRow<HMIMEFile> kRows[] = {{"FileName", &HMIMEFile::SetFileNameProperty}};
    if (auto* row = FindRow(kRows, name)) (this->*row->fn)(value);
}

const HValue& HMIMEFile::GetProperty(const char* name) {
    static constexpr HPropertyRow<HMIMEFile> kRows[] = {
        {"Type", &HMIMEFile::TypeProperty},
        {"MainType", &HMIMEFile::MainTypeProperty},
        {"SubType", &HMIMEFile::SubTypeProperty},
        {"Ext", &HMIMEFile::ExtProperty},
    };
    // This test comes before the table, so without a valid type even the names HObject would
    // answer give the empty value.
    if (!m_type.IsValid()) return HValue::Empty();
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    // Names outside the table are left to the base class.
    return HObject::GetProperty(name);
}

const HValue& HMIMEFile::TypeProperty() {
    // The parts are stored separately and joined only here, "text" and "plain" giving
    // "text/plain". The method returns a reference, which must not refer to this local text, so
    // the result goes through m_answer.
    HString text;
    text.Format("%s/%s", m_type.mainType.GetText(), m_type.subType.GetText());
    return m_answer(text.GetText());
}
