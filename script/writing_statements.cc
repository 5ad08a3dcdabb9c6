// The statements that write HTML themselves: "options" (the option elements of a select box
// from a number range, a vector or a collection) and "view" (a text with automatic links).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objstore/object.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "script/script_syntax.h"
#include "server/cgi_env.h"
#include "tktools/collection.h"
#include "tktools/url_coding.h"

namespace {

// The units of a number range with a meaning of their own. 時 and 分 are compared byte for byte.
const char kUnitHour[] = "\x8e\x9e";    // 時 (hour)
const char kUnitMinute[] = "\x95\xaa";  // 分 (minute)

const char* const kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Number(int64_t n) { return std::to_string(n); }

void AppendEscaped(std::string& out, const char* text) { AppendHtmlEscaped(out, text, false, false); }

}  // namespace

void HScriptLine::ExecuteOptions() {
    HScript& script = GetScript();
    if (!m_tokens[5].IsEmpty()) {
        ExecuteOptionRange();
        return;
    }
    if (!m_tokens[3].IsEmpty()) {
        // options selected in $path
        if (!Keyword(m_tokens[2], "in")) return;
        HString selected(script.EvaluateOperand(m_tokens[1]).AsString());
        ExecuteOptionList(script.ResolveObjectPath(m_tokens[3].GetText() + 1), &selected, 0);
        return;
    }
    // options $path [all]
    if (m_tokens[1].GetAt(0) != '$') return;
    int32_t all = script.EvaluateOperand(m_tokens[2]).AsInt();
    ExecuteOptionList(script.ResolveObjectPath(m_tokens[1].GetText() + 1), nullptr, all);
}

void HScriptLine::ExecuteOptionList(HObject* object, const HString* selected, int32_t allSelected) {
    if (object == nullptr) return;
    std::string out;
    if (HVector* vector = AsVector(object)) {
        HVectorIterator* it = vector->GetIterator();
        while (it && it->HasMore()) {
            HString text(it->Next().AsString());
            bool on = allSelected != 0 || (selected != nullptr && text == *selected);
            out += on ? "<option selected>" : "<option>";
            AppendEscaped(out, text.GetText());
            out += "</option>\n";
        }
    } else if (HCollection* collection = AsCollection(object)) {
        const int32_t selectedId = selected != nullptr ? std::atoi(selected->GetText()) : 0;
        HIterator* it = collection->GetIterator();
        while (it && it->HasMore()) {
            HObject* member = it->Next();
            if (member == nullptr) continue;
            const int32_t id = static_cast<int32_t>(member->GetID());
            bool on = allSelected != 0 || (selected != nullptr && id == selectedId);
            out += "<option value=" + Number(id) + (on ? " selected>" : ">");
            const HValue& name = member->GetProperty("Name");
            if (!name.IsEmpty()) AppendEscaped(out, name.AsString());
            out += "</option>\n";
        }
    }
    GetScript().Output().PutPageText(out);
}

// options selected in from to to [unit U] [step S] [top]
void HScriptLine::ExecuteOptionRange() {
    HScript& script = GetScript();
    if (!Keyword(m_tokens[2], "in") || !Keyword(m_tokens[4], "to")) return;
    const HValue selectedValue = script.EvaluateOperand(m_tokens[1]);
    const bool hasSelection = selectedValue.GetType() == kValueLong;
    const int32_t selected = selectedValue.AsInt();
    int64_t from = script.EvaluateOperand(m_tokens[3]).AsInt();
    const int64_t to = script.EvaluateOperand(m_tokens[5]).AsInt();

    HString unit;
    int32_t step = 1;
    bool unitSeen = false, stepSeen = false, top = false;
    for (int32_t i = 6; i <= 9; ++i) {
        const HString& word = m_tokens[i];
        if (!unitSeen && Keyword(word, "unit")) {
            unitSeen = true;
            unit = m_tokens[i + 1];
        } else if (!stepSeen && Keyword(word, "step")) {
            stepSeen = true;
            step = script.EvaluateOperand(m_tokens[i + 1]).AsInt();
        } else if (hasSelection && Keyword(word, "top")) {
            top = true;
        }
    }
    if (step < 2) step = 1;
    const bool hourList = unit == kUnitHour;
    const bool minuteList = unit == kUnitMinute;
    const bool monthNames = !unit.IsEmpty() && unit.CompareNoCase("_Month") == 0;
    const bool twoDigits = !unit.IsEmpty() && unit.CompareNoCase("_00") == 0;
    const bool hasUnit = !unit.IsEmpty();
    // An hour list from -1 starts at 0 with a blank entry before 8.
    const bool blankBeforeEight = hourList && from == -1;
    if (blankBeforeEight) from = 0;
    const int64_t fillLength = blankBeforeEight ? 27 : 28;

    std::string out;
    // The page text is bounded: a range of millions of entries ends in the no-memory error
    // while it is written, not after all of it was built here.
    auto emit = [&out]() {
        if (out.size() < 0x10000) return;
        GetScript().Output().PutPageText(out);
        out.clear();
    };
    if (top) {
        if (hasUnit) {
            out += "<option value=" + Number(selected) + ">" + Number(selected);
            AppendEscaped(out, unit.GetText());
        } else {
            out += "<option>" + Number(selected);
        }
        out += "\n<option value=" + Number(selected) + ">--\n";
    }
    for (int64_t i = from; i <= to; i += step) {
        script.CountLoopPass();
        if (blankBeforeEight && i == 8) {
            out += hasSelection ? "<option value=\"\">--" : "<option value=\"\" selected>--";
            out += kUnitHour;
            out += "</option>\n";
        }
        const bool on = hasSelection && !top && i == selected;
        if (hasUnit) out += "<option value=" + Number(i) + (on ? " selected>" : ">");
        else out += on ? "<option selected>" : "<option>";
        if (monthNames) {
            if (i >= 1 && i <= 12) out += kMonthAbbreviations[i - 1];
        } else {
            if ((minuteList || twoDigits) && i < 10) out += "0";
            out += Number(i);
            if (hasUnit && !twoDigits) AppendEscaped(out, unit.GetText());
        }
        out += "</option>\n";
        emit();
    }
    // Hour lists are filled up with empty entries.
    for (int64_t k = to + 1; hourList && k < fillLength; ++k) {
        script.CountLoopPass();
        out += "<option></option>\n";
        emit();
    }
    GetScript().Output().PutPageText(out);
}

// view text [plain]
void HScriptLine::ExecuteView() {
    HScript& script = GetScript();
    const bool large = script.EvaluateOperand(m_tokens[2]).AsInt() == 0 && IsMSIE();
    GetScript().Output().PutPageText(large ? "<tt><font size=+1>" : "<tt>");
    HValue text = script.EvaluateOperand(m_tokens[1]);
    PrintTextWithLinks(text.AsString(), 0);
    GetScript().Output().PutPageText(large ? "</font></tt>" : "</tt>");
}
