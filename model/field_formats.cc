// Display formats: the set-when-changed blocks, the view column writers, the form-view writer
// and the copies.
#include "model/field_formats.h"

#include <string>

#include "model/condition_formats.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// The current value of key: in the existing child, in the format itself when there is no child
// name, else (a child not made yet) none.
const HValue& CurrentValue(HObject* format, HObject* child, const char* childName, const char* key) {
    // An existing child alone decides here: a key it lacks reads as unset, and the format's own
    // property of the same name is not looked at.
    if (child != nullptr) return child->GetProperty(key);
    if (childName == nullptr) return format->GetProperty(key);
    return HValue::Empty();
}

// The child is made here, on the first value that is really set, so clearing an absent child
// creates nothing. Later setters of the same pass still hold a null child pointer, and
// GetOrCreateChild then returns the child made a moment before.
HObject* WriteTarget(HObject* format, const char* childName) {
    return childName != nullptr ? GetOrCreateChild(format, childName, "Object") : format;
}

// With a child name but no child there is nothing to remove, and the format's own key of that name
// must stay, hence no plain else.
void RemoveKey(HObject* format, HObject* child, const char* childName, const char* key) {
    if (child != nullptr)
        child->RemoveProperty(key);
    else if (childName == nullptr)
        format->RemoveProperty(key);
}

// Writes a child of switches and removes it again when the writer left everything unset.
template <class Write>
void WriteRemovableChild(HObject* format, const char* name, Write write) {
    // The lookup comes before the writer, so this pointer stays null even when the writer creates
    // the child.
    HObject* child = format->GetObject(name);
    int32_t changed = 0;
    write(child, changed);
    // The count tells whether some value is set, not whether one differs from before: storing the
    // same width again also makes it 1. At 0 the whole child goes, together with keys the writer
    // does not know.
    if (changed == 0 && child != nullptr) format->RemoveObject(name);
}

// Off is stored as absence and on as 1, whatever nonzero number comes in: 5 becomes 1.
void SetFlag(HObject* object, const char* key, int32_t on) {
    if (on != 0)
        object->SetProperty(key, LongValue(1));
    else
        object->RemoveProperty(key);
}

// A size of a thumbnail: the decimal text when above 0, else nothing.
void SetPositiveText(HObject* object, const char* key, int32_t value) {
    // 120 is stored as the text "120"; 0 and -5 both remove the key.
    if (value > 0)
        object->SetProperty(key, std::to_string(value).c_str());
    else
        object->RemoveProperty(key);
}

// The returned HString holds the text until the end of the full expression, so a GetText() pointer
// passed straight to a writer stays valid during that call. Don't keep such a pointer in a
// variable.
HString PropertyTextOf(HObject* object, const char* key) { return HString(object->GetProperty(key).AsString()); }

}  // namespace

// ---- Where formats hang ----

HObject* GetOrCreateNamedFormat(HObject* owner, const char* name) {
    // The name is joined without a separator, so "Title" leads to the child "FormatTitle". It must
    // not be null, because it is appended to a std::string.
    return GetOrCreateChild(owner, (std::string("Format") + name).c_str(), "Object");
}

// A pure lookup that leaves the owner as it was, for callers that must not create formats while
// reading.
HObject* GetFieldFormatById(HObject* owner, uint32_t fid) {
    HCalendar* formats = AsDWordMap(owner != nullptr ? owner->GetObject("Formats") : nullptr);
    // The id is cast to a signed long just as in GetOrCreateFieldFormatById. Both must use the
    // same cast, or ids above 2147483647 (4294967295 becomes key -1) would not be found again.
    return formats != nullptr ? formats->Get(LongValue(static_cast<int32_t>(fid))) : nullptr;
}

HObject* GetOrCreateFieldFormatById(HObject* owner, uint32_t fid) {
    HObject* map = GetChildObject(owner, "Formats", kKindMap, "DWordMap");
    HCalendar* formats = AsDWordMap(map);
    HValue key = LongValue(static_cast<int32_t>(fid));
    if (HObject* format = formats->Get(key)) return format;
    // The new object is created under the map and then entered by key. A refused entry raises an
    // error, so the caller doesn't get a format that the map can't find later.
    HObject* format = CreateObjectOfClass("Object", map);
    if (!formats->Add(key, format)) throw HServerException(HErrorCode::kObjectNotCreated);
    return format;
}

// The kind of the value decides, not its content: the long 12 leads to entry 12 of "Formats",
// while the text "12" leads to the child "Format12".
HObject* GetOrCreateFormatByKey(HObject* view, const HValue& column) {
    if (column.GetType() == kValueLong) return GetOrCreateFieldFormatById(view, static_cast<uint32_t>(column.AsInt()));
    if (column.GetType() == kValueString) return GetOrCreateNamedFormat(view, column.GetString());
    throw HServerException(HErrorCode::kInvalidArgument);
}

// ---- Building blocks ----

void SetFormatTextIfChanged(HObject* format, HObject* child, const char* childName, const char* key,
                            const char* text, int32_t& changed) {
    // The old value matters just for removal. A null text and an empty one mean the same: not set.
    bool hadValue = !CurrentValue(format, child, childName, key).IsEmpty();
    if (text != nullptr && text[0] != '\0') {
        WriteTarget(format, childName)->SetProperty(key, text);
        changed = 1;
    } else if (hadValue) {
        // Removing leaves the count alone. WriteRemovableChild relies on this: when the last set
        // value is cleared, the count is still 0 and the child goes too.
        RemoveKey(format, child, childName, key);
    }
}

void SetFormatIntIfChanged(HObject* format, HObject* child, const char* childName, const char* key, int32_t value,
                           int32_t& changed, int32_t defaultValue) {
    const HValue& current = CurrentValue(format, child, childName, key);
    // An absent value counts as the default. With default 0, storing 3 writes 3 and sets the
    // count; passing 0 afterwards removes the 3; passing 0 once more does nothing.
    int32_t now = current.IsEmpty() ? defaultValue : current.AsInt();
    if (value != defaultValue) {
        WriteTarget(format, childName)->SetProperty(key, LongValue(value));
        changed = 1;
    } else if (now != defaultValue) {
        RemoveKey(format, child, childName, key);
    }
}

// Both null arguments address the format itself. The count is dropped because the format stays
// even when nothing in it is set.
void SetFormatInt(HObject* format, const char* key, int32_t value, int32_t defaultValue) {
    int32_t changed = 0;
    SetFormatIntIfChanged(format, nullptr, nullptr, key, value, changed, defaultValue);
}

void SetCellFormat(HObject* format, int32_t width, const char* bgColor, const char* align, const char* vAlign,
                   int32_t noWrap, int32_t chop) {
    // The setters share one count, so a single set value keeps the child: width 0 with noWrap 1
    // leaves a "Cell" holding "NoWrap", while zeros and empty texts remove "Cell".
    WriteRemovableChild(format, "Cell", [&](HObject* cell, int32_t& changed) {
        SetFormatIntIfChanged(format, cell, "Cell", "Width", width, changed, 0);
        SetFormatTextIfChanged(format, cell, "Cell", "BgColor", bgColor, changed);
        SetFormatTextIfChanged(format, cell, "Cell", "Align", align, changed);
        SetFormatTextIfChanged(format, cell, "Cell", "VAlign", vAlign, changed);
        SetFormatIntIfChanged(format, cell, "Cell", "NoWrap", noWrap, changed, 0);
        SetFormatIntIfChanged(format, cell, "Cell", "Chop", chop, changed, 0);
    });
}

void SetFontFormat(HObject* format, int32_t size, const char* color) {
    WriteRemovableChild(format, "Font", [&](HObject* font, int32_t& changed) {
        SetFormatIntIfChanged(format, font, "Font", "Size", size, changed, 0);
        SetFormatTextIfChanged(format, font, "Font", "Color", color, changed);
    });
}

// The switches are stored as given, not reduced to 1 as SetFlag does; 0 is the default and means
// absent.
void SetStyleFormat(HObject* format, int32_t bold, int32_t italic, int32_t underline) {
    WriteRemovableChild(format, "Style", [&](HObject* style, int32_t& changed) {
        SetFormatIntIfChanged(format, style, "Style", "Bold", bold, changed, 0);
        SetFormatIntIfChanged(format, style, "Style", "Italic", italic, changed, 0);
        SetFormatIntIfChanged(format, style, "Style", "Underline", underline, changed, 0);
    });
}

// The child is made even when the arguments are empty, and null texts are passed on as empty ones.
void SetFieldNameFormat(HObject* format, const char* bgColor, int32_t size, const char* color, int32_t noWrap) {
    HObject* fieldName = GetOrCreateChild(format, "FieldName", "Object");
    fieldName->SetProperty("BgColor", bgColor != nullptr ? bgColor : "");
    fieldName->SetProperty("Size", LongValue(size));
    fieldName->SetProperty("Color", color != nullptr ? color : "");
    SetFlag(fieldName, "NoWrap", noWrap);
}

// The sizes do not depend on the switch: with the switch at 0, a width of 120 is still stored.
void SetThumbnailFormat(HObject* format, int32_t thumbnail, int32_t width, int32_t height) {
    HObject* child = GetOrCreateChild(format, "Thumbnail", "Object");
    child->SetProperty("Thumbnail", LongValue(thumbnail));
    SetPositiveText(child, "Width", width);
    SetPositiveText(child, "Height", height);
}

// A block the source lacks leaves the target's block as it is, while "Type" and "Inline" are
// cleared when the source has them unset. Copying twice appends the conditions twice.
void CopyViewFormat(HObject* target, HObject* source) {
    if (HObject* cell = source->GetObject("Cell"))
        SetCellFormat(target, cell->GetProperty("Width").AsInt(), PropertyTextOf(cell, "BgColor").GetText(),
                      PropertyTextOf(cell, "Align").GetText(), PropertyTextOf(cell, "VAlign").GetText(),
                      cell->GetProperty("NoWrap").AsInt(), cell->GetProperty("Chop").AsInt());
    if (HObject* font = source->GetObject("Font"))
        SetFontFormat(target, font->GetProperty("Size").AsInt(), PropertyTextOf(font, "Color").GetText());
    if (HObject* style = source->GetObject("Style"))
        SetStyleFormat(target, style->GetProperty("Bold").AsInt(), style->GetProperty("Italic").AsInt(),
                       style->GetProperty("Underline").AsInt());
    if (HObject* name = source->GetObject("FieldName"))
        SetFieldNameFormat(target, PropertyTextOf(name, "BgColor").GetText(), name->GetProperty("Size").AsInt(),
                           PropertyTextOf(name, "Color").GetText(), name->GetProperty("NoWrap").AsInt());
    if (HObject* thumbnail = source->GetObject("Thumbnail"))
        SetThumbnailFormat(target, thumbnail->GetProperty("Thumbnail").AsInt(), thumbnail->GetProperty("Width").AsInt(),
                           thumbnail->GetProperty("Height").AsInt());
    // Needed for the signature alone; the count is not read here.
    int32_t changed = 0;
    SetFormatTextIfChanged(target, nullptr, nullptr, "Type", PropertyTextOf(source, "Type").GetText(), changed);
    SetFormatInt(target, "Inline", source->GetProperty("Inline").AsInt(), 0);
    if (HDBConditionFormats* conditions = GetFormatConditions(source))
        conditions->AppendCopiesTo(*GetOrCreateFormatConditions(target));
}

// ---- Form-view formats ----

void WriteFormViewFormat(HObject* format, HDBFieldLayoutFormatParameter& reader) {
    HObject* fieldName = GetOrCreateChild(format, "FieldName", "Object");
    fieldName->SetProperty("Align", reader.GetFieldNameAlign());
    fieldName->SetProperty("VAlign", reader.GetFieldNameVAlign());
    SetFlag(fieldName, "NoWrap", reader.GetFieldNameNoWrap());
    fieldName->SetProperty("Size", LongValue(reader.GetFieldNameSize()));
    fieldName->SetProperty("Color", reader.GetFieldNameColor());
    fieldName->SetProperty("BgColor", reader.GetFieldNameBgColor());

    // The settings of the value itself lie directly on the format, with those of the field name
    // and the comment in children beside them.
    format->SetProperty("BgColor", reader.GetBgColor());
    format->SetProperty("Align", reader.GetAlign());
    format->SetProperty("VAlign", reader.GetVAlign());
    SetFlag(format, "NoWrap", reader.GetNoWrap());
    format->SetProperty("Size", LongValue(reader.GetSize()));
    format->SetProperty("Color", reader.GetColor());
    SetFlag(format, "Bold", reader.GetBold());
    SetFlag(format, "Italic", reader.GetItalic());
    SetFlag(format, "Underline", reader.GetUnderline());
    // Without these settings in the form, the stored thumbnail keys stay untouched instead of
    // being cleared. Here they lie on the format itself, unlike the "Thumbnail" child of a view
    // format.
    if (reader.HasThumbnailSettings() != 0) {
        SetFlag(format, "Thumbnail", reader.GetThumbnail());
        SetPositiveText(format, "Width", reader.GetThumbWidth());
        SetPositiveText(format, "Height", reader.GetThumbHeight());
    }
    if (reader.HasDateTimeType() != 0) format->SetProperty("DateTimeType", reader.GetDateTimeType());

    HObject* comment = GetOrCreateChild(format, "Comment", "Object");
    comment->SetProperty("VAlign", reader.GetCommentVAlign());
    comment->SetProperty("Size", LongValue(reader.GetCommentSize()));
    comment->SetProperty("Color", reader.GetCommentColor());
}

void CopyFormViewFormat(HObject* target, HObject* source) {
    auto copy = [](HObject* to, HObject* from, std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            // The value is copied before the write, so SetProperty does not work on a reference
            // into the source object.
            HValue value = from->GetProperty(key);
            to->SetProperty(key, value);
        }
    };
    copy(target, source,
         {"BgColor", "Align", "VAlign", "NoWrap", "Size", "Color", "Bold", "Italic", "Underline", "Thumbnail", "Width",
          "Height", "DateTimeType"});
    // GetOrCreateChild runs on the source as well, so a source without this child gets an empty
    // one, whose empty values then clear the target's keys.
    copy(GetOrCreateChild(target, "FieldName", "Object"), GetOrCreateChild(source, "FieldName", "Object"),
         {"Align", "VAlign", "NoWrap", "Size", "Color", "BgColor"});
    copy(GetOrCreateChild(target, "Comment", "Object"), GetOrCreateChild(source, "Comment", "Object"),
         {"VAlign", "Size", "Color"});
}
