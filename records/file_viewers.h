// The viewers of attachments and pictures: a File value is the name of a file kept beside the
// record and becomes a download link, an inline image or a lightbox image; an Image value is the
// address of a picture elsewhere. Both take thumbnail sizes from the field and the view column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/record_value_viewer.h"
#include "tktools/cfxstring.h"

class HDBField;
class HDBFieldRelation;
class HDBValueGetter;
class HObject;

// A thumbnail size: from the setting field's "Thumbnail" when both sizes are nonzero, replaced
// by the column format's "Thumbnail" when that is switched on with a nonzero width or height.
struct HDBThumbnailSize {
    int32_t width = 0;
    int32_t height = 0;
    bool given = false;
};
HDBThumbnailSize ReadThumbnailSize(HDBField& settingField, HObject* columnFormat);

class HDBFileValueViewer : public HDBRecordValueViewer {
public:
    // field: the field read (a Relation field when the attachment is in the related library);
    // settingField: the File field that holds the attachments and the "Inline" flag. The library
    // number is that of the open store holding settingField (HServerException kNotWired without
    // the application's system object).
    HDBFileValueViewer(HDBValueGetter& source, HDBField& field, HDBField& settingField, HObject* columnFormat);

    // "<br>" for an empty value; the escaped name when the attachment is not on disk; else the
    // download link, inline image or lightbox image.
    void Write(HObject* record) override;
    // "<br>" for an empty value, else the escaped file name.
    void WritePlain(HObject* record) override;
    // ("RServer", address): download links start with address instead of the program's name.
    // Answers the empty value.
    const HValue& Configure(HArgs& args) override;

    // Appends to target the attachment's download address: base, file-name path,
    // "?page=DBDownload&did=..&rid=..&fid=..&ct=1" and "&fileext=." with the URL-encoded
    // extension when the name has one. Not escaped for HTML.
    void BuildDownloadURL(const char* fileName, int32_t record, std::string& target) const;

private:
    HDBValueGetter& m_source;
    int32_t m_inline;
    int32_t m_library;
    int32_t m_fid;
    // Set only when settingField is seen through a relation of the viewing library.
    int32_t m_viewingFid = 0;
    HObject* m_viewingInner = nullptr;
    HDBFieldRelation* m_relation = nullptr;
    std::string m_baseURL;
    HDBThumbnailSize m_thumbnail;
};

class HDBImageValueViewer : public HDBRecordValueViewer {
public:
    HDBImageValueViewer(HDBValueGetter& source, HDBField& field, HDBField& settingField, HObject* columnFormat);
    // "<br>" for an empty value; an address whose scheme links may not use as escaped text;
    // else the picture, linked to itself unless the lightbox shows it.
    void Write(HObject* record) override;

private:
    HDBValueGetter& m_source;
    int32_t m_viewingFid;
    HDBThumbnailSize m_thumbnail;
};

// The lightbox title of a picture address: the text after its last "/" (the whole address when
// there is none or it ends the address), cut before a "?" that is not its first character.
std::string ImageTitle(std::string_view url);
