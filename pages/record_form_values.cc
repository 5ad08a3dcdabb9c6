// The record form's readers: arguments by field id, stored through the model's record setters.
#include "pages/record_form_values.h"

#include <string>

#include "model/field_codec.h"
#include "model/field_types.h"
#include "model/fields.h"
#include "model/records.h"
#include "objstore/record.h"
#include "server/cgi_args.h"
#include "tktools/exceptions.h"

namespace {

// The request names its arguments around the decimal field id: for field 12, the suffix "_Alias"
// gives "12_Alias" and the prefix "EditMode" gives "EditMode12".
std::string FidName(int32_t fid, const char* prefix = "", const char* suffix = "") {
    return prefix + std::to_string(fid) + suffix;
}

}  // namespace

void ReadFieldParam(HObject* record, int32_t fid, HCGIArgs& args, bool required) {
    HRecord* target = AsRecord(record);
    const HValue* arg = args.FindValue(FidName(fid));
    HValue value;
    if (arg != nullptr) {
        if (arg->IsEmpty() || arg->GetType() == kValueString)
            value = *arg;
        else
            value = arg->AsString();
    }
    target->SetValue(fid, value);
    // The test reads the value back from the record, so what counts is what the setter stored, not
    // what the request sent.
    if (required && target->GetValue(fid).IsEmpty()) throw HServerException(HErrorCode::kNameEmpty);
}

void ReadUrlAliasParam(HObject* record, int32_t fid, HCGIArgs& args, bool required) {
    // A required field left empty throws here, so the hidden alias then stays as it was.
    ReadFieldParam(record, fid, args, required);
    const HValue* alias = args.FindValue(FidName(fid, "", "_Alias"));
    if (alias == nullptr || alias->IsEmpty())
        RemoveHiddenValue(record, fid);
    else
        SetHiddenValue(record, fid, *alias);
}

void ReadTextEditModeParam(HObject* record, int32_t fid, HCGIArgs& args) {
    HRecord* target = AsRecord(record);
    const HValue* text = args.FindValue(FidName(fid));
    HValue value;
    if (text != nullptr) value = *text;
    const HValue* mode = args.FindValue(FidName(fid, "EditMode"));
    HValue empty;
    empty = "";
    // Both branches write both places, so text kept under the other mode does not survive a change
    // of mode.
    if (mode != nullptr && mode->AsInt() != 0) {
        SetHiddenValue(record, fid, value);
        target->SetValue(fid, empty);
    } else {
        target->SetValue(fid, value);
        SetHiddenValue(record, fid, empty);
    }
}

void ReadDateTimeParam(HObject* record, int32_t fid, int32_t kind, HCGIArgs& args, bool required) {
    HRecord* target = AsRecord(record);
    HValue value;
    // "Text<fid>" wins by being present: a blank one is parsed as well, and the plain argument is
    // then not looked at.
    if (const HValue* text = args.FindValue(FidName(fid, "Text"))) {
        ParseTypedMoment(text->AsString(), kind, value, true);
    } else if (const HValue* typed = args.FindValue(FidName(fid))) {
        value = *typed;
        // A request value arrives as text; its typed form ("da.", "tm.", "dt.") is what counts.
        if (value.GetType() == kValueString) {
            // The text is copied out first because Parse overwrites the value that holds it.
            HString text(value.GetString());
            value.Parse(text.GetText(), text.GetLength());
        }
    }
    int32_t unset = value.IsEmpty() ? 1 : 0;
    if (!unset) {
        if (kind == static_cast<int32_t>(TimeKind::kDate))
            unset = CheckDateValue(value);
        else if (kind == static_cast<int32_t>(TimeKind::kTime))
            unset = CheckTimeValue(value);
        else if (kind == static_cast<int32_t>(TimeKind::kDateTime))
            unset = CheckDateTimeValue(value);
    }
    if (unset) {
        // Unlike ReadFieldParam, this raises before the record is touched, so the former value
        // stays.
        if (required) throw HServerException(HErrorCode::kNameEmpty);
        target->RemoveValue(fid);
        return;
    }
    target->SetValue(fid, value);
}

void ReadTimeSpanParams(HObject* record, HDBField* field, HCGIArgs& args) {
    const int32_t fid = static_cast<int32_t>(field->GetID());
    int32_t total = 0;
    bool given = false;
    for (const HTimeSpanUnit& u : kTimeSpanUnits) {
        // A unit switched off in the field's settings is skipped even when the request carries its
        // argument. With minute "2" and second "30" enabled the total is 2 * 60 + 30 = 150.
        if (field->GetProperty(u.setting).AsInt() == 0) continue;
        const HValue* arg = args.FindValue(FidName(fid, "", u.suffix));
        if (arg == nullptr || arg->IsEmpty()) continue;
        AddTimeSpanPart(total, arg->AsString(), u.seconds);
        given = true;
    }
    HValue value;
    // The flag keeps an entered zero apart from no entry: "0" in one unit stores 0, while blanks
    // throughout store the empty value.
    if (given) value = total;
    AsRecord(record)->SetValue(fid, value);
}
