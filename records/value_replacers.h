// The value replacers of a bulk replacement: one field's value in one record, matched against
// the old input (or overwritten) and written through a value editor of the field's type, so
// every rule of the type and the field index hold as on a record form. Number, date and time
// replacers then recompute the calculations that read the field.
// Three layers, as the value editors: the protocol, one class per type group (matching and
// writing), and the request-input classes (HDBTolva...) that read the old and new inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tktools/cfxstring.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

class HDBField;
class HRecord;
class HRequest;

class HDBRecordValueReplacer {
public:
    // field: kept (not owned); a field of the library whose store holds the records passed in.
    // The replacer is void once that store is flushed (the field object goes with it).
    explicit HDBRecordValueReplacer(HDBField* field) : m_field(field) {}
    virtual ~HDBRecordValueReplacer() = default;
    HDBRecordValueReplacer(const HDBRecordValueReplacer&) = delete;
    HDBRecordValueReplacer& operator=(const HDBRecordValueReplacer&) = delete;

    // replaceType 0 replaces matching values, any other overwrites every value. 1 when the
    // record's value was written, 0 when it was left alone. Raises the errors of the inputs
    // (13930-13933) and of the value editor that writes (10204, 13715, 13707, 13716, 10401,
    // 10404, 10415) and 13863 from the recalculation; the record may then be half-changed, and
    // the caller must not commit it.
    virtual int32_t ReplaceIn(HRecord* record, int32_t replaceType) = 0;

    HDBField* GetField() const { return m_field; }

protected:
    int32_t FieldId() const;
    // Recomputes the Calc and TimeCalc fields after this one that read it (directly or through
    // another), in field order, keeping their indexes; the list is gathered once.
    void RecalcDependents(HRecord* record);

    HDBField* m_field;

private:
    std::vector<int32_t> m_dependents;
    bool m_dependentsKnown = false;
};

using HDBValueReplacerList = std::vector<std::unique_ptr<HDBRecordValueReplacer>>;

// The text-valued groups (String and Text, URL, Radio and Select, User, Image): the old and the
// new text.
class HDBTextValueReplacer : public HDBRecordValueReplacer {
public:
    using HDBRecordValueReplacer::HDBRecordValueReplacer;
    virtual const HString& GetOld() = 0;
    virtual const HString& GetNew() = 0;
};

// String and Text: every occurrence of the old text, matched on Shift_JIS character boundaries
// and with exact case. A rich-text value is never rewritten in matching mode; overwriting drops
// it.
class HDBStringValueReplacer : public HDBTextValueReplacer {
public:
    using HDBTextValueReplacer::HDBTextValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
};

// URL: the link, and its alias while the field's "Alias" is set, get the same replacement.
class HDBURLValueReplacer : public HDBTextValueReplacer {
public:
    using HDBTextValueReplacer::HDBTextValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
};

// Radio and Select: a whole value equal to the old text with ASCII case ignored.
class HDBSelectValueReplacer : public HDBTextValueReplacer {
public:
    using HDBTextValueReplacer::HDBTextValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
};

// User: as Select, written through the user field's editor.
class HDBUserValueReplacer : public HDBTextValueReplacer {
public:
    using HDBTextValueReplacer::HDBTextValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
};

// Image: as String, without the rich-text rule.
class HDBImageValueReplacer : public HDBTextValueReplacer {
public:
    using HDBTextValueReplacer::HDBTextValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
};

// Boolean: only overwritten (matching mode never changes it).
class HDBBooleanValueReplacer : public HDBRecordValueReplacer {
public:
    using HDBRecordValueReplacer::HDBRecordValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
    virtual int32_t GetOld() = 0;
    virtual int32_t GetNew() = 0;
};

// Number: a value whose number equals the old one; an empty new input clears the value.
class HDBNumberValueReplacer : public HDBRecordValueReplacer {
public:
    using HDBRecordValueReplacer::HDBRecordValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
    virtual double GetOld() = 0;
    // Raises 13931 when the new input is not a number (empty included).
    virtual double GetNew() = 0;
    // Whether the new input is empty (the value is then cleared).
    virtual bool IsNewEmpty() = 0;
};

class HDBDateValueReplacer : public HDBRecordValueReplacer {
public:
    using HDBRecordValueReplacer::HDBRecordValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
    virtual HDate GetOld() = 0;
    virtual HDate GetNew() = 0;
};

// Compared by date, then (both times valid) by hour, minute and second.
class HDBDateTimeValueReplacer : public HDBRecordValueReplacer {
public:
    using HDBRecordValueReplacer::HDBRecordValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
    virtual HDateTime GetOld() = 0;
    virtual HDateTime GetNew() = 0;
};

// Compared by hour, minute and second.
class HDBTimeValueReplacer : public HDBRecordValueReplacer {
public:
    using HDBRecordValueReplacer::HDBRecordValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
    virtual HTime GetOld() = 0;
    virtual HTime GetNew() = 0;
};

// Seconds; the new span is written in the units the field shows, so a remainder below the
// smallest shown unit is dropped.
class HDBTimeSpanValueReplacer : public HDBRecordValueReplacer {
public:
    using HDBRecordValueReplacer::HDBRecordValueReplacer;
    int32_t ReplaceIn(HRecord* record, int32_t replaceType) override;
    virtual int32_t GetOld() = 0;
    virtual int32_t GetNew() = 0;
};

// ---- Inputs from the request. Typed mode (one field named by "FID") reads the typed date and
// time arguments; text mode (every field) reads "OldStr" and "NewStr" for every type. Each
// keeps the request, which must outlive it.

// The old and new texts of a text-valued group: "OldStr" (empty raises 13930) and "NewStr".
template <class Base>
class HDBTolvaTextReplacer : public Base {
public:
    HDBTolvaTextReplacer(HDBField* field, HRequest& request) : Base(field), m_request(request) {}
    const HString& GetOld() override;
    const HString& GetNew() override;

private:
    HRequest& m_request;
    // Read once: the arguments stay as they are for the request, and every record asks.
    HString m_old;
    HString m_new;
    bool m_oldRead = false;
    bool m_newRead = false;
};

using HDBTolvaStringValueReplacer = HDBTolvaTextReplacer<HDBStringValueReplacer>;
using HDBTolvaURLValueReplacer = HDBTolvaTextReplacer<HDBURLValueReplacer>;
using HDBTolvaSelectValueReplacer = HDBTolvaTextReplacer<HDBSelectValueReplacer>;
using HDBTolvaUserValueReplacer = HDBTolvaTextReplacer<HDBUserValueReplacer>;
using HDBTolvaImageValueReplacer = HDBTolvaTextReplacer<HDBImageValueReplacer>;

// "OldStr" and "NewStr" as integers, 0 when empty.
class HDBTolvaBooleanValueReplacer : public HDBBooleanValueReplacer {
public:
    HDBTolvaBooleanValueReplacer(HDBField* field, HRequest& request)
        : HDBBooleanValueReplacer(field), m_request(request) {}
    int32_t GetOld() override;
    int32_t GetNew() override;

private:
    HRequest& m_request;
};

// "OldStr" and "NewStr" as numbers of at most 10 decimals, each read once. Old: empty 13930,
// not a number 13931. New: empty or not a number 13931.
class HDBTolvaNumberValueReplacer : public HDBNumberValueReplacer {
public:
    HDBTolvaNumberValueReplacer(HDBField* field, HRequest& request)
        : HDBNumberValueReplacer(field), m_request(request) {}
    double GetOld() override;
    double GetNew() override;
    bool IsNewEmpty() override;

private:
    HRequest& m_request;
    double m_old = 0, m_new = 0;
    bool m_oldRead = false, m_newRead = false;
};

// The old and new moment of a date, time or date-time replacer, each read and checked once:
// typed from the template variables "<Kind>OldStr"/"<Kind>NewStr" (a value, or its split
// ".Year" ... arguments), in text mode parsed from "OldStr"/"NewStr". An empty old input
// raises 13930; an empty new one, or any input that names no valid moment, 13932.
class HDBTolvaMomentInput {
public:
    // kind: 8 date, 9 time, 10 date-time.
    HDBTolvaMomentInput(HRequest& request, int32_t kind, bool textMode)
        : m_request(request), m_kind(kind), m_textMode(textMode) {}
    const HValue& Old() { return Read(true); }
    const HValue& New() { return Read(false); }

private:
    const HValue& Read(bool old);

    HRequest& m_request;
    int32_t m_kind;
    bool m_textMode;
    HValue m_values[2];
    bool m_read[2] = {false, false};
};

class HDBTolvaDateValueReplacer : public HDBDateValueReplacer {
public:
    HDBTolvaDateValueReplacer(HDBField* field, HRequest& request, bool textMode = false);
    HDate GetOld() override;
    HDate GetNew() override;

private:
    HDBTolvaMomentInput m_input;
};

class HDBTolvaDateStringValueReplacer : public HDBTolvaDateValueReplacer {
public:
    HDBTolvaDateStringValueReplacer(HDBField* field, HRequest& request)
        : HDBTolvaDateValueReplacer(field, request, true) {}
};

class HDBTolvaDateTimeValueReplacer : public HDBDateTimeValueReplacer {
public:
    HDBTolvaDateTimeValueReplacer(HDBField* field, HRequest& request, bool textMode = false);
    HDateTime GetOld() override;
    HDateTime GetNew() override;

private:
    HDBTolvaMomentInput m_input;
};

class HDBTolvaDateTimeStringValueReplacer : public HDBTolvaDateTimeValueReplacer {
public:
    HDBTolvaDateTimeStringValueReplacer(HDBField* field, HRequest& request)
        : HDBTolvaDateTimeValueReplacer(field, request, true) {}
};

class HDBTolvaTimeValueReplacer : public HDBTimeValueReplacer {
public:
    HDBTolvaTimeValueReplacer(HDBField* field, HRequest& request, bool textMode = false);
    HTime GetOld() override;
    HTime GetNew() override;

private:
    HDBTolvaMomentInput m_input;
};

class HDBTolvaTimeStringValueReplacer : public HDBTolvaTimeValueReplacer {
public:
    HDBTolvaTimeStringValueReplacer(HDBField* field, HRequest& request)
        : HDBTolvaTimeValueReplacer(field, request, true) {}
};

// Typed: seconds from "Day<Old|New>Str", "Hour...", "Minute...", "Second..." (each empty or all
// digits, else 13933; all four old ones empty 13930; an empty new unit counts 0). Text mode:
// "OldStr"/"NewStr" parsed as time spans (empty old 13930; empty new or unparsable 13933).
class HDBTolvaTimeSpanValueReplacer : public HDBTimeSpanValueReplacer {
public:
    HDBTolvaTimeSpanValueReplacer(HDBField* field, HRequest& request, bool textMode = false)
        : HDBTimeSpanValueReplacer(field), m_request(request), m_textMode(textMode) {}
    int32_t GetOld() override { return Read(true); }
    int32_t GetNew() override { return Read(false); }

private:
    int32_t Read(bool old);

    HRequest& m_request;
    bool m_textMode;
    int32_t m_values[2] = {0, 0};
    bool m_read[2] = {false, false};
};

class HDBTolvaTimeSpanStringValueReplacer : public HDBTolvaTimeSpanValueReplacer {
public:
    HDBTolvaTimeSpanStringValueReplacer(HDBField* field, HRequest& request)
        : HDBTolvaTimeSpanValueReplacer(field, request, true) {}
};

// The request argument's text: empty for a missing or empty argument.
HString ReplaceArgText(HRequest& request, const char* name);
// The template variable of a typed date or time input as a form sends it: its value (a text is
// parsed for the kind, 8 date, 9 time, 10 date-time), else the moment its split arguments
// "name.Year" ... make; the empty value without either.
HValue ReplaceTypedMoment(HRequest& request, const std::string& name, int32_t kind);
// Whether the argument is a number of at most 10 decimals.
bool IsReplaceNumber(HRequest& request, const char* name);
