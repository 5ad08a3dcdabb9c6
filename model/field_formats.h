// Display formats of view columns and form-view fields: where the format objects hang, the
// set-when-changed building blocks that keep them small, the writers fed by the format pages'
// arguments, and the copies.
//
// Colour, alignment, size and date-time type texts are stored exactly as the pages send them:
// nothing here checks them. The style-sheet writers of the record pages and record lists must
// make them safe before they reach a page.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"

class HObject;
class HValue;

// The reader of the field-layout format form, implemented by the page objects over the request
// arguments. An absent argument reads as 0 or the empty text. The operations in slot order.
class HDBFieldLayoutFormatParameter {
public:
    virtual ~HDBFieldLayoutFormatParameter() = default;
    virtual HString GetFieldNameAlign() = 0;        // 0 "FieldNameAlign"
    virtual HString GetFieldNameVAlign() = 0;       // 1 "FieldNameVAlign"
    virtual int32_t GetFieldNameNoWrap() = 0;       // 2 nonzero when "FieldNameWrap" is empty
    virtual int32_t GetFieldNameSize() = 0;         // 3 "FieldNameSize"
    virtual HString GetFieldNameColor() = 0;        // 4 "FieldNameColor"
    virtual HString GetFieldNameBgColor() = 0;      // 5 "FieldNameBgColor"
    virtual HString GetBgColor() = 0;               // 6 "BgColor"
    virtual HString GetAlign() = 0;                 // 7 "Align"
    virtual HString GetVAlign() = 0;                // 8 "VAlign"
    virtual int32_t GetNoWrap() = 0;                // 9 nonzero when "Wrap" is empty
    virtual int32_t GetSize() = 0;                  // 10 "Size"
    virtual HString GetColor() = 0;                 // 11 "Color"
    virtual int32_t GetBold() = 0;                  // 12 "Bold"
    virtual int32_t GetItalic() = 0;                // 13 "Italic"
    virtual int32_t GetUnderline() = 0;             // 14 "Underline"
    virtual int32_t HasThumbnailSettings() = 0;     // 15 "FormatThumbnail"
    virtual int32_t GetThumbnail() = 0;             // 16 "Thumbnail"
    virtual int32_t GetThumbWidth() = 0;            // 17 "ThumbWidth"
    virtual int32_t GetThumbHeight() = 0;           // 18 "ThumbHeight"
    virtual int32_t HasDateTimeType() = 0;          // 19 "FormatType"
    virtual HString GetDateTimeType() = 0;          // 20 "DateTimeType"
    virtual HString GetCommentVAlign() = 0;         // 21 "CommentVAlign"
    virtual int32_t GetCommentSize() = 0;           // 22 "CommentSize"
    virtual HString GetCommentColor() = 0;          // 23 "CommentColor"
};

// ---- Where formats hang (view or form view owner). ----

// The owner's child "Format" + name ("Object"), made when missing.
HObject* GetOrCreateNamedFormat(HObject* owner, const char* name);
// The owner's "Formats" ("DWordMap") entry of the field id; null when either is missing.
HObject* GetFieldFormatById(HObject* owner, uint32_t fid);
// The same, map and entry ("Object") made when missing.
HObject* GetOrCreateFieldFormatById(HObject* owner, uint32_t fid);
// A long column value: GetOrCreateFieldFormatById; a text: GetOrCreateNamedFormat;
// HServerException 101 for any other kind.
HObject* GetOrCreateFormatByKey(HObject* view, const HValue& column);

// ---- Building blocks. child: the existing child or null; childName: the child to write
// (made as "Object" on the first value that is set) or null for the format itself. ----

// A non-empty text is stored and sets changed; an empty one removes a non-empty current value.
void SetFormatTextIfChanged(HObject* format, HObject* child, const char* childName, const char* key,
                            const char* text, int32_t& changed);
// A value other than the default is stored and sets changed; the default removes a current
// value that differs from it.
void SetFormatIntIfChanged(HObject* format, HObject* child, const char* childName, const char* key, int32_t value,
                           int32_t& changed, int32_t defaultValue);
void SetFormatInt(HObject* format, const char* key, int32_t value, int32_t defaultValue);
// "Cell", "Font" and "Style": written key by key and removed when nothing in them is set.
void SetCellFormat(HObject* format, int32_t width, const char* bgColor, const char* align, const char* vAlign,
                   int32_t noWrap, int32_t chop);
void SetFontFormat(HObject* format, int32_t size, const char* color);
void SetStyleFormat(HObject* format, int32_t bold, int32_t italic, int32_t underline);
// "FieldName" (kept): texts and size stored as given, "NoWrap" 1 or removed.
void SetFieldNameFormat(HObject* format, const char* bgColor, int32_t size, const char* color, int32_t noWrap);
// "Thumbnail" (kept): the switch as a long; width and height as decimal texts when above 0,
// else removed.
void SetThumbnailFormat(HObject* format, int32_t thumbnail, int32_t width, int32_t height);

// Copies a view column format through the writers; the source's condition formats are copied
// after the target's own.
void CopyViewFormat(HObject* target, HObject* source);

// ---- Form-view formats. ----

// The 24 settings of the reader into the format.
void WriteFormViewFormat(HObject* format, HDBFieldLayoutFormatParameter& reader);
// Copies the stored settings of a form-view format (an empty source value removes the
// target's); condition formats are left to the form-view copy.
void CopyFormViewFormat(HObject* target, HObject* source);
