// The input widgets of the record forms, one writer per field type.
#include "pages/field_inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/calculators.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/index_search.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/system_users.h"
#include "model/time_kinds.h"
#include "model/user_directory.h"
#include "objstore/dispatch.h"
#include "objstore/target.h"
#include "pages/date_selects.h"
#include "pages/form_readers.h"
#include "query/calculators.h"
#include "script/script.h"
#include "server/cgi_env.h"
#include "server/db_system.h"
#include "server/drafts_area.h"
#include "server/request.h"
#include "tktools/cfxstring.h"
#include "tktools/url_coding.h"

namespace {

// Keeps the Enter key of a one-line input from submitting the form.
constexpr const char* kKeyGuard = " onKeyPress=\"return event.keyCode != 13;\"";
// This ends with the closing bracket of the start tag, so it must come after the label's other
// attributes.
constexpr const char* kLabelHover = " onMouseOver=\"tv_labelOver(this)\" onMouseOut=\"tv_labelOut(this)\">";
// Besides being written to the page, this is what OperationText and SumText return for a formula
// that cannot be shown; CalcDescription recognises it by comparing the text.
constexpr const char* kErrorMark = "<font size=\"+1\"><b>Error!!</b></font>";
constexpr const char* kCalcMark = "[\x8E\xA9\x93\xAE\x8C\x76\x8E\x5A]";      // [自動計算]
constexpr const char* kTimeCalcMark = "[\x8E\x9E\x8A\xD4\x8C\x76\x8E\x5A]";  // [時間計算]

// Text for an attribute or element content. "&" is escaped too: a stored "&lt;" written bare
// would come back from the browser as "<", and the record would change on every save.
void Escaped(std::string& out, std::string_view text) { AppendHtmlEscaped(out, text, true, false); }

std::string EscapedText(std::string_view text) {
    std::string out;
    Escaped(out, text);
    return out;
}

// ` name="n"` only for a setting greater than 0.
void IntAttribute(std::string& out, const char* name, int32_t n) {
    // A setting of 0 or less, including an unset one that reads as 0, writes no attribute and
    // leaves the size to the browser.
    if (n > 0) out += std::string(" ") + name + "=\"" + std::to_string(n) + "\"";
}

// Takes up to six numbers for one format. Formats that use fewer are fine, because printf
// functions ignore surplus arguments; callers use this to switch between forms with and without
// seconds.
std::string Format(const char* format, int a, int b, int c, int d = 0, int e = 0, int f = 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d, e, f);
    return buffer;
}

// A missing object gives an empty name, which OperandText's callers treat as an operand that
// cannot be shown.
std::string NameOf(HObject* object) { return object != nullptr ? ValueText(object->GetProperty("Name")) : std::string(); }

// The system object's "Users" or "Groups"; null without one.
HCollection* SystemList(const char* name) {
    HSystem* system = GetSystem();
    return system != nullptr ? AsCollection(system->GetObject(name)) : nullptr;
}

// A number constant of a calculation: a stored double without the zeros "%f" would pad it with.
std::string ConstantText(const HValue& value) {
    if (value.GetType() != kValueDouble) return ValueText(value);
    char buffer[64];
    // Ten decimals are written first and then trimmed: 2.5 becomes "2.5000000000" and then "2.5",
    // and 3 becomes "3.0000000000", "3." and then "3". The point stops the trimming, so 100 keeps
    // its own zeros.
    std::snprintf(buffer, sizeof buffer, "%.10f", value.AsDouble());
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Writes the widget of one field for one call. ChooseValue settles the value, Write picks the
// writer for the type, the writers append to m_out, and Flush sends that to the page. It keeps
// references to the request's arguments, response and field, so it must not outlive them.
class HInputWriter {
public:
    HInputWriter(HDBSystem& system, HDBField& field, HObject* record, FieldInputMode mode)
        : m_system(system),
          m_args(system.GetRequest().GetArgs()),
          m_page(system.GetRequest().GetResponse()),
          m_field(field),
          m_fid(std::to_string(field.GetID())),
          m_record(record),
          m_working(record),
          m_mode(mode),
          m_hasDraft(m_args.FindValue("DR") != nullptr) {}

    void Write(const HValue& explicitValue);

private:
    void ChooseValue(const HValue& explicitValue);
    const HValue& Setting(const char* name) { return m_field.GetProperty(name); }
    int32_t IntSetting(const char* name) { return Setting(name).AsInt(); }
    bool Flag(const char* name) { return IntSetting(name) != 0; }
    // On a reuse form, a field marked "NotReuse" starts like a new one: the writers fall back to
    // its defaults instead of the source record's value.
    bool ReuseWithoutValue() { return m_mode == FieldInputMode::kReuse && Flag("NotReuse"); }
    std::string ArgumentText(const char* name) { return ValueText(ArgumentValue(m_args, name)); }
    std::string ValueOf(HObject* record) {
        HRecord* r = AsRecord(record);
        return r != nullptr ? ValueText(r->GetValue(static_cast<int32_t>(m_field.GetID()))) : std::string();
    }
    // Code that writes to the page directly must be preceded by a Flush, or its output would land
    // before the markup still waiting in m_out.
    void Flush() {
        m_page.PutPageText(m_out);
        m_out.clear();
    }

    void TextInput();
    void TextArea();
    void NumberInput();
    void URLInput();
    void CheckboxInput();
    void RadioInputs();
    void SelectInput();
    void UserSelect();
    void Option(const std::string& text);
    void FileInput();
    void NumberingPlaceholder();
    void TimeSpanInputs();
    void DateTimeInput(FieldType type);
    void CurrentButton(const std::string& onClick);
    void CalcDescription(bool timeCalc);
    std::string OperationText(HTarget& calculator, bool timeCalc);
    std::string OperandText(HTarget& calculator, int32_t n, bool timeCalc);
    std::string SumText(HTarget& calculator, bool timeCalc);

    HDBSystem& m_system;
    HCGIArgs& m_args;
    HResponse& m_page;
    HDBField& m_field;
    std::string m_fid;
    HObject* m_record;   // argument 2, the File and Numbering writers' record
    HObject* m_working;  // the record the value came from
    bool m_valueFromWorking = false;  // the value is m_working's, not a default or a given one
    FieldInputMode m_mode;
    bool m_hasDraft;
    HValue m_value;
    std::string m_out;
};

// The first source that applies wins: the record in the request's draft, then for Add and Pre the
// given value or the field's default, then nothing without a record, then the default for a field
// not reused, and last the record's stored value. m_valueFromWorking is set only when the value
// was read from m_working, which TextArea needs to decide on rich text.
void HInputWriter::ChooseValue(const HValue& explicitValue) {
    const int32_t fid = static_cast<int32_t>(m_field.GetID());
    if (m_hasDraft) {
        if (HObject* draft = m_system.GetDrafts().GetRequestDraft()) {
            HRecord* saved = AsRecord(draft->GetObject("Record"));
            // This replaces the record passed in even when the draft holds none. An Edit form in
            // that state shows an empty value instead of the stored one, while Add and Pre still
            // reach their defaults below.
            m_working = saved;
            if (saved != nullptr) {
                m_value = saved->GetValue(fid);
                m_valueFromWorking = true;
                return;
            }
        }
    }
    // The explicit value counts in these two modes only; an empty one means that none was given,
    // so the default applies.
    if (m_mode == FieldInputMode::kAdd || m_mode == FieldInputMode::kPre)
        m_value = explicitValue.IsEmpty() ? Setting("Default") : explicitValue;
    else if (m_working == nullptr)
        m_value = HValue();
    else if (ReuseWithoutValue())
        m_value = Setting("Default");
    else {
        // AsRecord cannot give null here: m_working is not null at this point, and WriteFieldInput
        // passes on nothing but real records.
        m_value = AsRecord(m_working)->GetValue(fid);
        m_valueFromWorking = true;
    }
}

void HInputWriter::Write(const HValue& explicitValue) {
    ChooseValue(explicitValue);
    FieldType type = FieldTypeFromName(Setting("Type").AsString());
    // A Relation field gets no input here. The switch names the types one by one without a
    // default, so a new field type needs its own case or it would write nothing.
    switch (type) {
        case FieldType::kText: TextArea(); break;
        case FieldType::kNumber: NumberInput(); break;
        case FieldType::kURL: URLInput(); break;
        case FieldType::kBoolean: CheckboxInput(); break;
        case FieldType::kRadio: RadioInputs(); break;
        case FieldType::kSelect: SelectInput(); break;
        case FieldType::kUser: UserSelect(); break;
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime: DateTimeInput(type); break;
        case FieldType::kFile: FileInput(); break;
        case FieldType::kCalc: CalcDescription(false); break;
        case FieldType::kTimeCalc: CalcDescription(true); break;
        case FieldType::kNumbering: NumberingPlaceholder(); break;
        case FieldType::kTimeSpan: TimeSpanInputs(); break;
        case FieldType::kRelation: break;
        case FieldType::kString:
        case FieldType::kImage:
        case FieldType::kNone: TextInput(); break;
    }
    Flush();
}

void HInputWriter::TextInput() {
    // The input is named by the bare field id, so field 12 is sent as the argument "12". The id
    // with its "tv_fld" prefix is a separate handle within the page.
    m_out += "<input type=text name=\"" + m_fid + "\" id=\"tv_fld" + m_fid + "\"" + kKeyGuard;
    IntAttribute(m_out, "size", IntSetting("Size"));
    IntAttribute(m_out, "maxlength", IntSetting("MaxLength"));
    m_out += " value=\"";
    Escaped(m_out, ValueText(m_value));
    m_out += "\">";
}

void HInputWriter::TextArea() {
    m_out += "<textarea name=" + m_fid + " id=tv_editor" + m_fid;
    IntAttribute(m_out, "cols", IntSetting("Cols"));
    IntAttribute(m_out, "rows", IntSetting("Rows"));
    m_out += " wrap=virtual>";
    // Rich text is edited as its markup and marked so: the save sanitizes it again and derives
    // the plain text from it, and an edit of another field keeps it as it was.
    const HValue& rich = m_valueFromWorking && Flag("RichEdit")
                             ? GetHiddenValue(m_working, static_cast<int32_t>(m_field.GetID()))
                             : HValue::Empty();
    // Rich text is escaped as well, so its tags appear as text to edit, and a textarea end tag
    // inside the value cannot close the element early.
    std::string text = EscapedText(ValueText(rich.IsEmpty() ? m_value : rich));
    // The parser drops one line feed right after the start tag: a text that begins with an
    // empty line would lose it on every save without this one.
    if (!text.empty() && text[0] == '\n') m_out += "\n";
    m_out += text;
    m_out += "</textarea>";
    // A field that keeps rich text lets the writer say that the text is markup; ticked while
    // rich text is stored, so that a save keeps it.
    if (!Flag("RichEdit")) return;
    // For field 12 the box is sent as "EditMode12". A browser sends nothing for an unticked box,
    // so absence is how plain text is reported.
    m_out += "<br><input type=checkbox name=\"EditMode" + m_fid + "\" id=\"tv_editmode" + m_fid + "\" value=\"1\"";
    if (!rich.IsEmpty()) m_out += " checked";
    m_out += "><label for=\"tv_editmode" + m_fid + "\"" + kLabelHover;
    m_out += "HTML \x82\xC6\x82\xB5\x82\xC4\x95\xDB\x91\xB6\x82\xB7\x82\xE9</label>";  // HTML として保存する
}

void HInputWriter::NumberInput() {
    const bool unitFirst = IntSetting("UnitPos") != 0;
    // The unit is escaped once here because it is written on one of the two sides of the input,
    // depending on "UnitPos".
    const std::string unit = EscapedText(ValueText(Setting("Unit")));
    const int32_t decimals = IntSetting("Decimal");
    if (unitFirst) m_out += unit;
    m_out += "<input type=text name=\"" + m_fid + "\" id=\"tv_fld" + m_fid + "\"" + kKeyGuard + " size=\"20\"";
    // A field with decimals gets one character more, which leaves room for the decimal point.
    m_out += decimals > 0 ? " maxlength=\"16\"" : " maxlength=\"15\"";
    HString text;
    // The number is turned into text with the field's own count of decimals, so the input shows it
    // as the field defines it.
    ValueToText(m_value, decimals, text);
    m_out += " value=\"";
    Escaped(m_out, text.GetText());
    m_out += "\">";
    if (!unitFirst) m_out += unit;
}

void HInputWriter::URLInput() {
    TextInput();
    if (!Flag("Alias")) return;
    // The alias is the hidden value kept beside the URL. It is read from m_working, so a draft's
    // record supplies its own alias; without a record, or for a field not reused, the field's
    // "DefaultAlias" is offered.
    const HValue& alias = m_working == nullptr || ReuseWithoutValue()
                              ? Setting("DefaultAlias")
                              : GetHiddenValue(m_working, static_cast<int32_t>(m_field.GetID()));
    // The alias travels as its own argument, "12_Alias" for field 12, and shares the size and
    // length settings of the URL input.
    m_out += "<br><input type=text name=\"" + m_fid + "_Alias\"" + kKeyGuard;
    IntAttribute(m_out, "size", IntSetting("Size"));
    IntAttribute(m_out, "maxlength", IntSetting("MaxLength"));
    m_out += " value=\"";
    Escaped(m_out, ValueText(alias));
    m_out += "\"> ";
}

void HInputWriter::CheckboxInput() {
    // A ticked box sends "1" and an unticked one sends nothing at all.
    m_out += "<input type=checkbox name=\"" + m_fid + "\" id=\"tv_check" + m_fid + "\" value=\"1\"";
    if (m_value.AsInt() != 0) m_out += " checked";
    m_out += ">";
}

void HInputWriter::RadioInputs() {
    HVector* options = AsVector(m_field.GetObject("Options"));
    // Without an option list nothing is written, not even an empty group.
    if (options == nullptr) return;
    const std::string value = ValueText(m_value);
    for (int32_t i = 0; i < options->GetCount(); ++i) {
        const std::string text = ValueText(options->GetAt(i));
        // Numbers count from 1 and make the id unique within the page, so the label ticks its own
        // button: the second option of field 7 is "tv_radio7-2".
        const std::string id = "tv_radio" + m_fid + "-" + std::to_string(i + 1);
        m_out += "<nobr><input type=radio name=\"" + m_fid + "\" id=\"" + id + "\" value=\"";
        Escaped(m_out, text);
        m_out += "\"";
        // The comparison uses the unescaped texts; an option such as "A&B" would not match its
        // stored value once escaped. A stored value that is no longer an option leaves every
        // button unticked.
        if (text == value) m_out += " checked";
        m_out += "><label for=\"" + id + "\"" + kLabelHover;
        Escaped(m_out, text);
        m_out += "</label></nobr>\n";
    }
}

// The option sends the same text that it shows. The end tag is left out, which HTML allows for
// options.
void HInputWriter::Option(const std::string& text) {
    m_out += "<option value=\"";
    Escaped(m_out, text);
    m_out += "\">";
    Escaped(m_out, text);
    m_out += "\n";
}

// The current value first and never marked selected: the browser shows the first option, and
// the value appears again at its place in the list.
void HInputWriter::SelectInput() {
    m_out += "<select name=" + m_fid + " id=\"tv_fld" + m_fid + "\">\n";
    // With the options A and B and the value B the list reads B, --, A, B. A value since removed
    // from the options is still offered first, so saving the form unchanged keeps it.
    if (!m_value.IsEmpty()) Option(ValueText(m_value));
    // The blank choice clears the field. Without a current value it is the first option and
    // therefore the one shown.
    m_out += "<option value=\"\">--\n";
    if (HVector* options = AsVector(m_field.GetObject("Options")))
        for (int32_t i = 0; i < options->GetCount(); ++i) Option(ValueText(options->GetAt(i)));
    m_out += "</select>";
}

// Writes the current or default user first, then a blank choice, then the login user, and then the
// users and groups of the field's "UIDs" in their stored order. Options send names, not ids, so
// duplicates are detected by name.
void HInputWriter::UserSelect() {
    HObject* login = HDBUserDirectory::Require().GetCurrentUser();
    const bool current = IsCurrentSinceConnect(&m_field) != 0;
    // The login user is offered at the top only when somebody is logged in, the field passes the
    // check above, and the field's list contains that user.
    const bool loginListed = login != nullptr && current && FieldUIDsContainUser(m_field, login) != 0;
    m_out += "<select name=" + m_fid + " id=\"tv_fld" + m_fid + "\">\n";
    // The current value comes first so that the browser shows it; the list below leaves it out,
    // or a user would be offered twice under one name. A stored name of a user renamed since is
    // offered as his present name, which a save unchanged then stores.
    std::optional<std::string> first;
    if (!m_value.IsEmpty()) {
        const std::string text = HDBUserTable::ShownName(ValueText(m_value).c_str()).GetText();
        // A value from a record or draft is a name and is offered as it is. Otherwise the value is
        // a default or a given one, with three readings: a number from 1 up is a user id, "login"
        // stands for the login user, and other text is a name.
        if (m_working != nullptr && !ReuseWithoutValue()) {
            first = text;
        } else if (m_value.AsInt() >= 1 && !m_hasDraft) {
            // An id that finds no user leaves first unset, so the blank choice is what the browser
            // shows.
            if (HObject* user = HDBUserTable::FindUserById(m_value.AsInt()); user != nullptr && current)
                first = NameOf(user);
        } else if (StrCompareNoCase(text.c_str(), "login") == 0) {
            // A login user whom the field does not list is not preselected either.
            if (loginListed) first = NameOf(login);
        } else {
            first = text;
        }
    }
    if (first) Option(*first);
    // Leaves out the name already written first. Group members and the login user go through here;
    // single users get the same test inside the loop, where the separator depends on it.
    auto listed = [&](const std::string& name) {
        if (!first || name != *first) Option(name);
    };
    m_out += "<option value=\"\">--\n";
    // If this does not hold, the list ends after the first name and the blank choice.
    if (current) {
        if (loginListed) listed(NameOf(login));
        HVector* ids = AsVector(m_field.GetObject("UIDs"));
        HCollection* groups = SystemList("Groups");
        // Set once a group's members have been written, so that the next single user is set apart
        // from them. User A, group G, user B, user C give A, the heading of G, its members, a
        // dashed line, B, C.
        bool groupSince = false;
        for (int32_t i = 0; ids != nullptr && i < ids->GetCount(); ++i) {
            const int32_t id = ids->GetAt(i).AsInt();
            if (id == 0) continue;
            // An id is tried as a user first and as a group only when no user has it.
            if (HObject* user = HDBUserTable::FindUserById(id)) {
                const std::string name = NameOf(user);
                // The skip comes before the separator: a user who is left out must neither write a
                // dashed line with nothing after it nor use up the flag for the next user.
                if ((loginListed && user == login) || (first && name == *first)) continue;
                if (groupSince) m_out += "<option value=\"\">--------\n";
                groupSince = false;
                Option(name);
                continue;
            }
            HObject* group = groups != nullptr ? groups->GetByID(id) : nullptr;
            HTarget* target = AsTarget(group);
            HCollection* members = target != nullptr ? AsCollection(target->GetRelation("Users")) : nullptr;
            // A group that no longer exists or has no members gets no heading.
            if (members == nullptr || members->GetCount() == 0) continue;
            // Headings and separators have an empty value, so choosing one sends the same as the
            // blank choice.
            m_out += "<option value=\"\">--(";
            Escaped(m_out, NameOf(group));
            m_out += ")\n";
            HIterator* it = members->GetIterator();
            // Members are written without remembering them, so a user who belongs to two listed
            // groups appears under both.
            while (it != nullptr && it->HasMore())
                if (HObject* member = it->Next()) listed(NameOf(member));
            groupSince = true;
        }
    }
    m_out += "</select>";
}

void HInputWriter::FileInput() {
    // A draft supplies the name itself; without one the name comes from the record passed in,
    // unless the field is not to be reused. Otherwise an empty name leaves out the whole block
    // about the present file.
    const bool shown = m_hasDraft || (m_record != nullptr && !ReuseWithoutValue());
    const std::string name = !shown ? std::string() : m_hasDraft ? ValueText(m_value) : ValueOf(m_record);
    if (!name.empty()) {
        // A browser does not let a page prefill a file input, so the present name travels beside
        // it as "12_NAME" for field 12, and the wish to remove the file as "12_Delete".
        m_out += "<input type=hidden name=\"" + m_fid + "_NAME\" value=\"";
        Escaped(m_out, name);
        m_out += "\"><b>";
        Escaped(m_out, name);
        m_out += "</b> : <input type=checkbox name=\"" + m_fid + "_Delete\" id=\"tv_delete" + m_fid +
                 "\" value=\"1\"><label for=\"tv_delete" + m_fid + "\"" + kLabelHover;
        // A request argument: written raw it would carry any script a link puts there.
        Escaped(m_out, ArgumentText("DeleteCaption"));
        m_out += "</label><br>\n";
    }
    m_out += "<input type=file name=\"" + m_fid + "\" id=\"tv_fld" + m_fid + "\"" + kKeyGuard + ">";
    // The permitted extensions are shown as a hint; nothing here restricts the choice of file.
    if (!Setting("Ext").IsEmpty()) {
        m_out += " (";
        Escaped(m_out, ArgumentText("ExtCaption"));
        Escaped(m_out, ValueText(Setting("Ext")));
        m_out += ")";
    }
}

// The number comes when the record is saved; a stored one is shown as text. The designer's
// prefix and suffix and the stored text are escaped like every other stored text.
void HInputWriter::NumberingPlaceholder() {
    // Only an edited record shows its stored number. A reuse form also has a record, but it gets
    // the placeholder, since the new record will receive its own number.
    if (m_record != nullptr && m_mode == FieldInputMode::kEdit) {
        Escaped(m_out, ValueOf(m_record));
        return;
    }
    Escaped(m_out, ValueText(Setting("Prefix")));
    m_out += "<b>*****</b>";
    Escaped(m_out, ValueText(Setting("Suffix")));
}

void HInputWriter::TimeSpanInputs() {
    struct Unit {
        const char* flag;
        const char* name;
        int32_t seconds;
        const char* maxLength;
        const char* word;
    };
    static constexpr Unit kUnits[] = {
        {"UnitDay", "Day", 86400, "5", "\x93\xFA"},           // 日
        {"UnitHour", "Hour", 3600, "6", "\x8E\x9E\x8A\xD4"},  // 時間
        {"UnitMinute", "Minute", 60, "8", "\x95\xAA"},        // 分
        {"UnitSecond", "Second", 1, "10", "\x95\x62"},        // 秒
    };
    // A draft without a value holds the counts as typed (a refused span comes back so).
    const bool typed = m_hasDraft && m_value.IsEmpty();
    // A disabled unit's share stays in the next smaller enabled one.
    int64_t rest = m_value.AsInt();
    // The units must run from largest to smallest, because each takes its share and leaves the
    // remainder. With all four enabled, 93784 seconds become 1 day, 2 hours, 3 minutes and 4
    // seconds; with the day disabled the hours show 26.
    for (const Unit& unit : kUnits) {
        // Skipping before the division is what leaves the share of a disabled unit in rest for the
        // units after it.
        if (Setting(unit.flag).IsEmpty()) continue;
        int64_t count = rest / unit.seconds;
        rest %= unit.seconds;
        m_out += "<input type=text name=\"" + m_fid + "_" + unit.name + "\"";
        // The typed texts are written back unchecked, for example "12_Day" for field 12, so the
        // user can correct them. Without a typed or stored value the inputs have no value
        // attribute.
        if (typed) {
            m_out += " value=\"";
            Escaped(m_out, ArgumentText((m_fid + "_" + unit.name).c_str()));
            m_out += "\"";
        } else if (!m_value.IsEmpty()) {
            m_out += " value=\"" + std::to_string(count) + "\"";
        }
        m_out += std::string(" id=\"tv_fld") + unit.name + m_fid + "\"" + kKeyGuard + " size=\"10\" maxlength=\"" +
                 unit.maxLength + "\">" + unit.word + "&nbsp;";
    }
}

void HInputWriter::CurrentButton(const std::string& onClick) {
    // The caption is escaped, but onClick goes in as it is, so it must not contain a double quote.
    // The callers build it from fixed text, the field id and the words true or false.
    m_out += "<input type=\"button\" value=\"";
    Escaped(m_out, ArgumentText("CurrentCaption"));
    m_out += "\" onClick=\"" + onClick + "\">";
}

// The parts of a moment as the request's lists sent them, unchecked, so that a refused date
// comes back as it was chosen; a part that is missing or no number stays unset.
HDateTime TypedMoment(HCGIArgs& args, const std::string& base) {
    HDateTime out = kEmptyDateTime;
    auto part = [&](const char* name, int32_t low, int32_t high) {
        const HValue& v = ArgumentValue(args, (base + "." + name).c_str());
        // A part that is no long value becomes low - 1, which fails the range test below and so
        // gives -1. A month of 13 passes, because the bounds keep the number within its storage
        // type and do not check the calendar.
        const int32_t n = v.GetType() == kValueLong ? v.AsInt() : low - 1;
        return n >= low && n <= high ? n : -1;
    };
    const int32_t year = part("Year", 1, 32767);
    // The year is set only when it is usable; otherwise it keeps the value it has in
    // kEmptyDateTime. The upper bound of 32767 is the largest number that int16_t holds.
    if (year > 0) out.date.year = static_cast<int16_t>(year);
    out.date.month = static_cast<int8_t>(part("Month", 0, 99));
    out.date.day = static_cast<int8_t>(part("Day", 0, 99));
    out.time.hour = static_cast<int8_t>(part("Hour", 0, 99));
    out.time.minute = static_cast<int8_t>(part("Minute", 0, 99));
    out.time.second = static_cast<int8_t>(part("Second", 0, 99));
    return out;
}

// First settles the moment to show, then writes either one text input or the selection lists, and
// last the button that fills in the current moment. "Text" chooses between the two forms and
// "Second" adds the seconds to both.
void HInputWriter::DateTimeInput(FieldType type) {
    HDateTime shown = kEmptyDateTime;
    if (m_hasDraft) {
        // A draft without a value for a moment the lists did send holds a refused input.
        shown = m_value.IsEmpty() ? TypedMoment(m_args, m_fid) : ValueToDateTime(m_value);
    } else if (m_mode == FieldInputMode::kAdd || m_mode == FieldInputMode::kPre || ReuseWithoutValue()) {
        // "Current" takes precedence over a given or default value. A Time field without it starts
        // empty here.
        if (Flag("Current")) shown = m_system.GetRequestDateTime();
        else if (type != FieldType::kTime && !m_value.IsEmpty()) shown = ValueToDateTime(m_value);
    } else {
        shown = ValueToDateTime(m_value);
    }
    const bool seconds = Flag("Second");
    const std::string sec = seconds ? "true" : "false";
    const bool asText = Flag("Text");
    const std::string base = m_fid;
    // WriteDateSelects writes to the page itself, so the pending markup has to be flushed first to
    // stay in front of the lists.
    auto dateSelects = [&] {
        Flush();
        int32_t firstYear = 2000;
        // A request in 2024 offers 2000 to 2031. If the index holds years from 1987 to 2040, the
        // range widens to 1987 to 2040; indexed years never narrow it.
        int32_t lastYear = std::max(2000, m_system.GetRequestDateTime().date.year + 7);
        // The years the library already holds stay choosable: the field's index gives them from
        // its two ends.
        int32_t earliest = 0, latest = 0;
        if (HDBIndexSearch::ReadIndexedYears(GetOwningInner(&m_field), &m_field, earliest, latest)) {
            firstYear = std::min(firstYear, earliest);
            lastYear = std::max(lastYear, latest);
        }
        WriteDateSelects(m_page, base.c_str(), shown.date, true, firstYear, lastYear, nullptr);
    };
    auto timeSelects = [&] {
        Flush();
        WriteTimeSelects(m_page, base.c_str(), shown.time, true, true, 1, nullptr, seconds);
    };
    const HDate& d = shown.date;
    const HTime& t = shown.time;
    if (asText) {
        // The text is sent as "Text12" for field 12, which keeps it apart from the list parts such
        // as "12.Year".
        m_out += "<input type=text name=\"Text" + m_fid + "\" size=25 maxlength=20 id=\"tv_fld" + m_fid + "\"" + kKeyGuard;
        // A moment that is not valid for the type writes no value, so an unset one leaves the
        // input empty. Dates are written without padding, as in 2024/3/5, while minutes and
        // seconds have two digits, as in 9:05:07.
        if (type == FieldType::kDate && d.IsValidDate())
            m_out += Format(" value=\"%d/%d/%d\"", d.year, d.month, d.day);
        else if (type == FieldType::kTime && t.IsValid())
            m_out += Format(seconds ? " value=\"%d:%02d:%02d\"" : " value=\"%d:%02d\"", t.hour, t.minute, t.second);
        else if (type == FieldType::kDateTime && shown.IsValid())
            m_out += Format(seconds ? " value=\"%d/%d/%d %02d:%02d:%02d\"" : " value=\"%d/%d/%d %02d:%02d\"", d.year,
                            d.month, d.day, t.hour, t.minute, t.second);
        else if (m_hasDraft && m_value.GetType() == kValueString)
            m_out += " value=\"" + EscapedText(ValueText(m_value)) + "\"";  // a refused text, as typed
        // This closes the input tag for all the branches above, including the case where none of
        // them wrote a value.
        m_out += ">\n";
    }
    if (type == FieldType::kDate) {
        if (asText) {
            CurrentButton("currentDateText( null, this.form.Text" + m_fid + " )");
        } else {
            dateSelects();
            // The scripts receive the bare field id as a number, next to the form's elements.
            CurrentButton("currentDate( null, this.form.elements, " + m_fid + " )");
        }
    } else if (type == FieldType::kTime) {
        if (asText) {
            CurrentButton("currentTimeText( this.form.Text" + m_fid + ", " + sec + " )");
            m_out += "\n";
            return;
        }
        timeSelects();
        CurrentButton("currentTime( null, this.form.elements, " + m_fid + ", " + sec + " )");
    } else if (asText) {
        CurrentButton("currentDateTimeText( this.form.Text" + m_fid + ", " + sec + " )");
        // The hint shows the layout to type and follows the "Second" setting; it is written for
        // the text form of a date and time only.
        m_out += seconds ? " (yyyy/mm/dd hh:mm:ss)" : " (yyyy/mm/dd hh:mm)";
    } else {
        // Both calls flush what is pending and then write directly, so the date lists stand before
        // the time lists and the button follows them.
        dateSelects();
        timeSelects();
        CurrentButton("currentDateTime( this.form.elements, " + m_fid + ", " + sec + " )");
    }
    m_out += "\n";
}

// ---- Calculations: no input, the formula as a tooltip ----

std::string HInputWriter::OperandText(HTarget& calculator, int32_t n, bool timeCalc) {
    // Returns the text of operand n (1 or 2), or an empty text when it cannot be shown: a field
    // that is gone or has an unsuitable type, or a constant whose stored type does not fit.
    // OperationText turns an empty text into the error mark.
    const std::string suffix = std::to_string(n);
    const HValue& operand = calculator.GetProperty(("Operand" + suffix).c_str());
    HObject* inner = GetOwningInner(&m_field);
    // The id is looked up in the library that owns this field, and the name is given only if the
    // field's type is in the list; a field whose type was changed later therefore counts as
    // unusable.
    auto fieldName = [&](std::initializer_list<FieldType> types) {
        HDBField* field = GetFieldById(inner, operand.AsInt());
        if (field == nullptr) return std::string();
        for (FieldType type : types)
            if (field->GetType() == type) return NameOf(field);
        return std::string();
    };
    if (!timeCalc) {
        // In a number calculation an empty operand means a constant, kept under "Number1" or
        // "Number2".
        if (operand.IsEmpty()) return ConstantText(calculator.GetProperty(("Number" + suffix).c_str()));
        return fieldName({FieldType::kNumber, FieldType::kCalc});
    }
    // In a time calculation the type of the operand tells the cases apart: a string names the kind
    // of a constant, and anything else is read as a field id.
    if (operand.GetType() != kValueString)
        return fieldName({FieldType::kDate, FieldType::kTime, FieldType::kDateTime, FieldType::kTimeSpan,
                          FieldType::kTimeCalc});
    const HValue& constant = calculator.GetProperty(("Const" + suffix).c_str());
    const int32_t valueType = constant.GetType();
    switch (TimeKindFromName(operand.AsString())) {
        case TimeKind::kDate: {
            // The stored type is tested before the value is read, here and in the cases below, so
            // a constant left from another kind gives an empty text instead of a wrong moment.
            if (valueType != kValueDate) return std::string();
            HDate d = constant.AsDate();
            return Format("%d/%d/%d", d.year, d.month, d.day);
        }
        case TimeKind::kTime: {
            if (valueType != kValueTime) return std::string();
            HTime t = constant.AsTime();
            // The 0 only fills Format's third required number; this format does not use it.
            return Format("%d:%02d", t.hour, t.minute, 0);
        }
        case TimeKind::kDateTime: {
            if (valueType != kValueDateTime) return std::string();
            HDateTime dt = constant.AsDateTime();
            return Format("%d/%d/%d %d:%02d", dt.date.year, dt.date.month, dt.date.day, dt.time.hour, dt.time.minute);
        }
        case TimeKind::kTimeSpan: {
            if (valueType != kValueLong) return std::string();
            HString text;
            FormatTimeSpan(constant.AsInt(), text, true, true, true, true);
            return text.GetText();
        }
        case TimeKind::kDateSpan: {
            if (valueType != kValueString) return std::string();
            // The constant holds years, months and days separated by commas. "1,2,3" gives 1, 2
            // and 3, "5" gives 5, 0 and 0, and "1,,3" gives 1, 0 and 3.
            std::string text = constant.AsString();
            long parts[3] = {0, 0, 0};
            size_t start = 0;
            for (long& part : parts) {
                // After the last part start is set one past the end, which stops the loop; substr
                // would throw for such a position. A start equal to the length is still allowed
                // and reads an empty part as 0.
                if (start > text.size()) break;
                size_t comma = text.find(',', start);
                part = std::atol(text.substr(start, comma - start).c_str());
                start = comma == std::string::npos ? text.size() + 1 : comma + 1;
            }
            // %d年%d月%d日
            return Format("%d\x94\x4E%d\x8C\x8E%d\x93\xFA", static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                          static_cast<int>(parts[2]));
        }
        default: return std::string();
    }
}

std::string HInputWriter::OperationText(HTarget& calculator, bool timeCalc) {
    const std::string first = OperandText(calculator, 1, timeCalc);
    const std::string second = OperandText(calculator, 2, timeCalc);
    const char* symbol = CalcOperatorSymbol(calculator.GetProperty("Operator").AsString());
    // One missing operand or an unknown operator spoils the whole formula, so no half of it is
    // shown.
    if (first.empty() || second.empty() || symbol == nullptr) return kErrorMark;
    return "(" + first + ") " + symbol + " (" + second + ")";
}

std::string HInputWriter::SumText(HTarget& calculator, bool timeCalc) {
    HVector* ids = AsVector(calculator.GetObject("SumFields"));
    if (ids == nullptr) return kErrorMark;
    HObject* inner = GetOwningInner(&m_field);
    std::string text;
    for (int32_t i = 0; i < ids->GetCount(); ++i) {
        HDBField* field = GetFieldById(inner, ids->GetAt(i).AsInt());
        const FieldType type = field != nullptr ? field->GetType() : FieldType::kNone;
        // A sum of times takes time spans and those time calculations whose result is a span; a
        // sum of numbers takes Number and Calc fields. A field that no longer exists has the type
        // kNone and fits neither.
        const bool fits = timeCalc ? type == FieldType::kTimeSpan ||
                                         (type == FieldType::kTimeCalc && GetTimeCalcKind(inner, *field) == TimeKind::kTimeSpan)
                                   : type == FieldType::kNumber || type == FieldType::kCalc;
        // One unsuitable field discards the names collected so far, as a partial sum would
        // misstate the calculation.
        if (!fits) return kErrorMark;
        if (!text.empty()) text.append(" ").append(kCalcOperatorSymbols[0]).append(" ");
        text.append("(").append(NameOf(field)).append(")");
    }
    // An empty list of fields gives an empty text, not the error mark, and CalcDescription then
    // writes nothing.
    return text;
}

void HInputWriter::CalcDescription(bool timeCalc) {
    // The two calculators are cast to their common base so that the rest can read their settings
    // in the same way.
    HTarget* calculator = timeCalc ? static_cast<HTarget*>(GetTimeCalculator(&m_field))
                                   : static_cast<HTarget*>(GetCalculator(&m_field));
    if (calculator == nullptr) {
        m_out += kErrorMark;
        return;
    }
    const std::string kind = ValueText(calculator->GetProperty("CalcType"));
    std::string description;
    if (IsName(kind.c_str(), "Operation")) description = OperationText(*calculator, timeCalc);
    else if (IsName(kind.c_str(), "Sum")) description = SumText(*calculator, timeCalc);
    // The mark must be caught before the escaping below, which would show its tags as text. A real
    // formula begins with a parenthesis and so cannot equal it.
    if (description == kErrorMark) {
        m_out += kErrorMark;
        return;
    }
    // Reached with an empty text for a "CalcType" that is neither "Operation" nor "Sum", and for a
    // sum without fields.
    if (description.empty()) return;
    // The formula contains field names, so it is escaped before it goes into the two attributes
    // below.
    const std::string escaped = EscapedText(description);
    m_out += "<img border=\"0\" src=\"";
    Escaped(m_out, ValueText(GetScript().GetValue("IMG_PATH")));
    m_out += "/tv_comment20.gif\"";
    // The image carries the formula as its tooltip, in alt for Netscape 4 and in title otherwise;
    // the span repeats it so that pointing at the marker text shows it too.
    m_out += (IsNetscape4() ? " alt=\"" : " title=\"") + escaped + "\"><span title=\"" + escaped + "\">";
    m_out += timeCalc ? kTimeCalcMark : kCalcMark;
    m_out += "</span>";
}

}  // namespace

// Any text other than the three names, including an empty one, means editing.
FieldInputMode FieldInputModeFromValue(const HValue& mode) {
    const std::string text = ValueText(mode);
    if (IsName(text.c_str(), "Add")) return FieldInputMode::kAdd;
    if (IsName(text.c_str(), "Reuse")) return FieldInputMode::kReuse;
    if (IsName(text.c_str(), "Pre")) return FieldInputMode::kPre;
    return FieldInputMode::kEdit;
}

// Writes the input straight to the response of the request. An object that is null or no field
// definition writes nothing and raises nothing here.
void WriteFieldInput(HDBSystem& system, HObject* field, HObject* record, FieldInputMode mode,
                     const HValue& explicitValue) {
    auto* definition = dynamic_cast<HDBField*>(field);
    if (definition == nullptr) return;
    // An object that is no record is passed on as null. ChooseValue relies on this, because it
    // uses the record without testing the conversion again.
    HInputWriter(system, *definition, AsRecord(record) != nullptr ? record : nullptr, mode).Write(explicitValue);
}
