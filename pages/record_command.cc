// "Record": row sets, record changes through the record editor, the edit lock, the record
// form's draft, condition matching, replacement checks, the lightbox links and viewer collections.
#include "pages/record_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>

#include "model/access.h"
#include "model/bulk_deletion.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/record_indexes.h"
#include "model/record_lock.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "model/system_users.h"
#include "model/relations.h"
#include "model/views.h"
#include "model/search_condition.h"
#include "model/stopped_work.h"
#include "objstore/search.h"
#include "pages/form_readers.h"
#include "pages/record_form_values.h"
#include "platform/random.h"
#include "query/draft_files.h"
#include "query/stored_queries.h"
#include "records/file_value_editor.h"
#include "records/list_viewers.h"
#include "records/record_replacer.h"
#include "records/record_editor.h"
#include "records/tag_viewers.h"
#include "script/html_writer.h"
#include "server/cgi_env.h"
#include "server/cgi_text.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "server/file_actions.h"
#include "server/multipart.h"
#include "server/request.h"
#include "server/template_engine.h"
#include "tktools/args.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {

// Pointer values are taken to hold an HObject address: the cast is unchecked, so whatever stores a
// pointer in a value must store it as an HObject. A value of another type gives null, which
// callers test for instead of looking at the type.
HObject* ObjectOf(const HValue& value) {
    return value.GetType() == kValuePointer ? static_cast<HObject*>(value.GetPointer()) : nullptr;
}

// A missing argument, a value that is no pointer and an object of some other class all end as null
// here. The three lock methods then do nothing, so a template may pass whatever it has without
// checking first.
HDBLockableRecord* LockableOf(HArgs& args) {
    return args.GetCount() > 0 ? dynamic_cast<HDBLockableRecord*>(ObjectOf(args.GetAt(0))) : nullptr;
}

// An absent value and a blank text both come out as an empty string, so callers that must tell
// them apart have to look at the value itself.
std::string TextOf(const HValue& value) { return value.IsEmpty() ? std::string() : std::string(value.AsString()); }

// The field's text argument name: its decimal id with a suffix ("12_Alias").
std::string FieldArgName(int32_t fid, const char* suffix) { return std::to_string(fid) + suffix; }

// A date, time or date-time typed as text, as its value; the text itself when it does not parse.
HValue ParseTypedText(FieldType type, const std::string& text) {
    // Stays empty until one of the parsers succeeds, which is how the last step knows whether
    // anything was understood.
    HValue out;
    if (type == FieldType::kDate) {
        HDate date{};
        if (ParseDate(text.c_str(), date)) out.SetDate(date);
    } else if (type == FieldType::kTime) {
        HTime time{};
        if (ParseTime(text.c_str(), time)) out.SetTime(time);
    } else {
        HDateTime when{};
        if (ParseDateTime(text.c_str(), when, false)) out.SetDateTime(when);
    }
    // Callers recognise a failed parse by the type of the result, a string instead of a date or
    // time. CheckReplaceValueMethod relies on this.
    if (out.IsEmpty()) out.SetString(text.c_str());
    return out;
}

// A time-span input of the replacement: empty or digits only.
bool IsEmptyOrDigits(const std::string& text) {
    // Empty text passes because the loop never runs. A sign, a space or a decimal point fails, so
    // "15" is accepted while "-1" and "1.5" are not.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A Number input of the replacement: a number with at most 10 decimals.
bool IsReplaceNumber(const std::string& text) {
    // The text is wrapped in a value because the converter works on values. Only whether the
    // conversion succeeded counts, and the number itself is thrown away.
    HValue value;
    value.SetString(text.c_str());
    double ignored = 0;
    return ValueToNumber(value, 10, ignored) != 0;
}

}  // namespace

// Takes what follows the last slash and cuts it at the question mark: "/img/photo.jpg?v=2" gives
// "photo.jpg".
std::string LightboxTitle(const std::string& url) {
    const size_t slash = url.rfind('/');
    // With no slash, or with nothing after the last one, there is no file name to cut out, so the
    // whole URL serves as the title.
    if (slash == std::string::npos || slash + 1 >= url.size()) return url;
    std::string title = url.substr(slash + 1);
    const size_t query = title.find('?');
    // A question mark in first place is left alone, since cutting there would leave an empty
    // title: "/list/?id=5" gives "?id=5".
    if (query != std::string::npos && query > 0) title.resize(query);
    return title;
}

std::string NewDraftFileKey() {
    // Two random words, each masked to 31 bits below, so either number lies between 0 and
    // 2147483647. The key becomes part of a file name in ReadDraftFile, and digits with one hyphen
    // fit there.
    uint32_t parts[2];
    platform::SecureRandomBytes(parts, sizeof parts);
    // The same shape as before: two decimal numbers, the first a positive 32-bit count.
    return std::to_string(parts[0] & 0x7FFFFFFFu) + "-" + std::to_string(parts[1] & 0x7FFFFFFFu);
}

// The one list of methods that templates can call. It is expanded twice, into the dispatch table
// of Call and into the names of MethodNames, so a method added here appears in both and the two
// cannot drift apart.
#define RECORD_METHOD_ROWS(X)                          \
    X("GetRowSet", GetRowSetMethod)                    \
    X("GetRecordTagViewers", GetRecordTagViewersMethod) \
    X("GetRecordViewers", GetRecordViewersMethod)      \
    X("MatchCondition", MatchConditionMethod)          \
    X("Add", AddMethod)                                \
    X("Modify", ModifyMethod)                          \
    X("Delete", DeleteMethod)                          \
    X("Lock", LockMethod)                              \
    X("Unlock", UnlockMethod)                          \
    X("HeaderWidth", HeaderWidthMethod)                \
    X("ExistFile", ExistFileMethod)                    \
    X("DeleteAll", DeleteAllMethod)                    \
    X("StoppedWalk", StoppedWalkMethod)                \
    X("WalkKeyDone", WalkKeyDoneMethod)                \
    X("NoteWalkKey", NoteWalkKeyMethod)                \
    X("MakeDraft", MakeDraftMethod)                    \
    X("ReLookup", ReLookupMethod)                      \
    X("GetFileNameExt", GetFileNameExtMethod)          \
    X("ModifyCreator", ModifyCreatorMethod)            \
    X("GetCreatorIndex", GetCreatorIndexMethod)        \
    X("ForcedUnlock", ForcedUnlockMethod)              \
    X("Replace", ReplaceMethod)                        \
    X("CheckReplaceValue", CheckReplaceValueMethod)    \
    X("MakeReplaceString", MakeReplaceStringMethod)    \
    X("LightboxImage", LightboxImageMethod)            \
    X("LightboxFile", LightboxFileMethod)              \
    X("FormSaved", FormSavedMethod)                    \
    X("SetFormSaved", SetFormSavedMethod)              \
    X("ShownUser", ShownUserMethod)                    \
    X("KeptFormInputs", KeptFormInputsMethod)

// Turns one pair of the list into a table row: the name a template uses and the member function
// that answers it.
#define RECORD_ROW(name, fn) {name, &HDBRecordCommand::fn},

// Looks the name up in the table built from the list and calls the member function found there. A
// name that is not in the list goes on to the base class, so the methods of HObject stay
// reachable.
const HValue& HDBRecordCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBRecordCommand> kRows[] = {RECORD_METHOD_ROWS(RECORD_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

// Gives the names of this class's own list, without those the base class answers. The array is
// static because the returned span only points at it.
std::span<const char* const> HDBRecordCommand::MethodNames() {
    static constexpr const char* kNames[] = {RECORD_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

// Reads the request's arguments, what the form or link sent, and not the HArgs a template passes
// in its call. Many methods here use both, so mind which of the two a value comes from.
int32_t HDBRecordCommand::ArgNumber(const char* name) { return ArgumentValue(Args(), name).AsInt(); }

std::string HDBRecordCommand::ArgText(const char* name) { return TextOf(ArgumentValue(Args(), name)); }

// ---- Row sets and record changes

const HValue& HDBRecordCommand::GetRowSetMethod(HArgs& args) {
    Args();
    const int32_t library = args.GetAt(0).AsInt();
    const std::string order = TextOf(args.GetAt(1));
    const HValue& reverseArg = args.GetAt(2);
    // The text "n" means not reversed. Otherwise the argument counts as a number, and a nonzero
    // one reverses the order.
    const bool reverse = !IsName(TextOf(reverseArg).c_str(), "n") && reverseArg.AsInt() != 0;
    // The sixth argument is either a search object or a search text. When it is an object the text
    // stays empty, so at most one of the two reaches OpenRecordRowSet.
    HObject* search = ObjectOf(args.GetAt(5));
    const std::string text = search == nullptr ? TextOf(args.GetAt(5)) : std::string();
    int32_t right = args.GetAt(6).AsInt();
    // A right of 0, which is also what a template that names no right ends up with, means the read
    // right.
    if (right == 0) right = kRightRead;
    const bool scan = args.GetAt(7).AsInt() != 0;
    const bool numbering = TextOf(args.GetAt(8)) == "1";
    // The request's own mode: a template may lock or change the records it walks.
    HObject* rowSet = OpenRecordRowSet(GetDatabaseInner(library, false), library, order.empty() ? nullptr : order.c_str(),
                                       !reverse, args.GetAt(3).AsInt(), static_cast<uint32_t>(args.GetAt(4).AsInt()),
                                       search, text.empty() ? nullptr : text.c_str(), right, scan, numbering, reverse);
    // A scan gets no page jump, and its "Page" property is left untouched.
    if (rowSet != nullptr && !scan) {
        // A jump to a page of the list: the row set lives in its map for the whole request, so
        // the number of an earlier use is cleared.
        const int32_t pageNumber = args.GetAt(9).AsInt();
        // Left empty when no page was asked for; writing this empty value to "Page" is what clears
        // the earlier number.
        HValue reached;
        if (pageNumber >= 1) {
            // Pages count from 1, so page 5 asks for 4 turns. "Page" is computed from the turns
            // reported back and not from the request: if only 2 were made, it becomes 3.
            const int32_t turned = TurnRecordRowSetPages(GetDatabaseInner(library, false), rowSet,
                                                         order.empty() ? nullptr : order.c_str(), pageNumber - 1);
            reached = LongValue(1 + turned);
        }
        rowSet->SetProperty("Page", reached);
    }
    // The answer lives in a member because the method returns a reference, which must stay valid
    // after the call. A row set that could not be opened is handed on as a null pointer.
    m_answer.Value().SetPointer(rowSet);
    return m_answer.Value();
}

const HValue& HDBRecordCommand::AddMethod(HArgs&) {
    HDBTolvaRecordEditor editor(ArgNumber("DID"), Request());
    // In "reuse" mode RID names an existing record that the editor works from. In any other mode
    // RID is not read. Either way the editor's result is the answer.
    if (IsName(ArgText("mode").c_str(), "reuse")) return m_answer(editor.AddReusedRecord(ArgNumber("RID")));
    return m_answer(editor.AddRecord());
}

const HValue& HDBRecordCommand::ModifyMethod(HArgs&) {
    HDBTolvaRecordEditor(ArgNumber("DID"), Request()).UpdateRecord(ArgNumber("RID"));
    return HValue::Empty();
}

// ---- A record form saves once

HObject* HDBRecordCommand::OwnFormDraft() {
    // Without a session key there is no draft to mark, and both callers treat null as "nothing
    // known about an earlier save".
    const std::string session = ArgText("SSID");
    if (session.empty()) return nullptr;
    HDraftsArea& drafts = System().GetDrafts();
    // Another user's key (or one shared between sessions) neither reads nor marks a save: it
    // could tell or stop what that user's form did.
    if (!DraftKey(drafts.GetDraftContext(), session.c_str()).IsOwnedByRequest()) return nullptr;
    return drafts.GetDraftObject(session.c_str());
}

// Answers the record number that SetFormSavedMethod left in this form's draft, provided it was
// left for the same library. After record 42 was saved in library 3, a request with DID 3 gets 42
// and one with DID 4 gets nothing.
const HValue& HDBRecordCommand::FormSavedMethod(HArgs&) {
    HObject* draft = OwnFormDraft();
    if (draft == nullptr || draft->GetProperty("SavedDID").AsInt() != ArgNumber("DID")) return HValue::Empty();
    const int32_t record = draft->GetProperty("SavedRID").AsInt();
    return record > 0 ? m_answer(record) : HValue::Empty();
}

// Leaves the mark that FormSavedMethod reads back. Both properties are written together, because a
// record number means nothing without its library.
const HValue& HDBRecordCommand::SetFormSavedMethod(HArgs& args) {
    const int32_t record = args.GetAt(0).AsInt();
    // A number of 0 or less is no saved record, so the draft is not even looked up and an earlier
    // mark stays as it is.
    HObject* draft = record > 0 ? OwnFormDraft() : nullptr;
    if (draft != nullptr) {
        draft->SetProperty("SavedDID", LongValue(ArgNumber("DID")));
        draft->SetProperty("SavedRID", LongValue(record));
    }
    return HValue::Empty();
}

// ---- A record form carried through the login

namespace {

// What a record or comment form posts besides its fields' own inputs.
constexpr const char* kRecordFormNames[] = {"DID", "RID", "SSID", "DFKey", "FVID", "FVID2", "cmOp", "NewComment"};

// A field's input: "<fid>", "<fid>_<part>", "Text<fid>", "EditMode<fid>". The arguments are also
// the templates' variables, so that only the names a form posts are carried, never what the
// pages set on the way (nor the login's own password and form key).
bool IsRecordFormName(const std::string& name) {
    // The fixed names are tried first. What fails here must have a field number in it to be
    // carried.
    for (const char* fixed : kRecordFormNames)
        if (IsName(name.c_str(), fixed)) return true;
    std::string_view rest(name);
    bool prefixed = false;
    // At most one prefix is taken off, without regard to case, and the fact is remembered because
    // a prefixed name may not have a part after its number.
    for (const char* prefix : {"Text", "EditMode"}) {
        if (!StartsWithNoCase(name.c_str(), prefix)) continue;
        rest.remove_prefix(std::strlen(prefix));
        prefixed = true;
        break;
    }
    // Finds where the field number ends. "12", "12_Alias" and "Text12" pass; "Text" fails because
    // nothing is left, "abc" because no digit comes first, "12abc" because no underscore follows,
    // and "Text12_x" because a prefixed name must end with its digits.
    const size_t digits = rest.find_first_not_of("0123456789");
    if (rest.empty() || digits == 0) return false;
    return digits == std::string_view::npos || (!prefixed && rest[digits] == '_');
}

// An attribute value that a form sends back byte for byte: line ends as references, which the
// browser keeps as they are.
void AppendAttributeValue(std::string& out, const std::string& value) {
    size_t start = 0;
    // The loop goes one step past the last character on purpose: that extra step writes the piece
    // after the final line end, or the whole value when it has none.
    for (size_t at = 0; at <= value.size(); ++at) {
        if (at < value.size() && value[at] != '\r' && value[at] != '\n') continue;
        // The text between line ends is escaped, while the references for the line ends are added
        // outside the escaping. Escaping those too would turn their ampersands into plain text.
        AppendHtmlEscaped(out, std::string_view(value).substr(start, at - start), true, true);
        // Each character of a line end gets its own reference, so a carriage return followed by a
        // line feed comes back as exactly those two and not as one.
        if (at < value.size()) out += value[at] == '\r' ? "&#13;" : "&#10;";
        start = at + 1;
    }
}

}  // namespace

// Writes a hidden input into the page for each argument that belongs to the record form, in the
// order the request holds them, so the next submission carries them again. The output goes
// straight to the response and the answer is empty.
const HValue& HDBRecordCommand::KeptFormInputsMethod(HArgs&) {
    HRequest& request = Request();
    HCGIArgs& args = request.GetArgs();
    std::string out;
    for (size_t i = 0; i < args.GetCount(); ++i) {
        HProperty& arg = args.GetAt(i);
        const std::string name = arg.GetName().GetText();
        // An upload is not kept: a form that stores nothing asks for its file again.
        if (!IsRecordFormName(name) || request.GetUploads().FindByName(name) != nullptr) continue;
        out += "<input type=\"hidden\" name=\"";
        // The name is escaped like the value, since it too comes from the request and stands
        // inside a quoted attribute.
        AppendAttributeValue(out, name);
        out += "\" value=\"";
        AppendAttributeValue(out, ValueText(arg.GetValue()));
        out += "\">\n";
    }
    request.GetResponse().PutPageText(out);
    return HValue::Empty();
}

const HValue& HDBRecordCommand::ShownUserMethod(HArgs& args) {
    const std::string stored = ValueText(args.GetAt(0));
    return m_answer(HDBUserTable::ShownName(stored.c_str(), args.GetAt(1).AsInt()).GetText());
}

const HValue& HDBRecordCommand::DeleteMethod(HArgs&) {
    HDBTolvaRecordEditor(ArgNumber("DID"), Request()).DeleteRecord(ArgNumber("RID"));
    return HValue::Empty();
}

const HValue& HDBRecordCommand::LockMethod(HArgs& args) {
    // A lock shuts everybody else out for minutes: only a form of this program, which carries
    // the session's form key, takes one, never a link or an image on another site's page.
    System().RequireFormKeyArgument();
    // The lock is taken under the request's session text. UnlockMethod passes the same text, so
    // locking and unlocking within one session name the same holder.
    if (HDBLockableRecord* record = LockableOf(args)) record->Lock(RequestSessionText().GetText());
    return HValue::Empty();
}

const HValue& HDBRecordCommand::UnlockMethod(HArgs& args) {
    if (HDBLockableRecord* record = LockableOf(args)) record->Unlock(RequestSessionText().GetText());
    return HValue::Empty();
}

const HValue& HDBRecordCommand::ForcedUnlockMethod(HArgs& args) {
    // Unlike the ordinary unlock, this passes the library number and not the session, so it is not
    // tied to the session that took the lock.
    if (HDBLockableRecord* record = LockableOf(args)) record->ForceUnlock(ArgNumber("DID"));
    return HValue::Empty();
}

// Prints a run of hyphens whose length sets the least width of a column header. A count of 0 or
// less prints a line break instead, so the cell is not left empty.
const HValue& HDBRecordCommand::HeaderWidthMethod(HArgs& args) {
    HResponse& out = Request().GetResponse();
    const int32_t count = args.GetAt(0).AsInt();
    if (count <= 0) {
        out.PutPageText("<br>");
        return HValue::Empty();
    }
    // Decides whether the run is wrapped in the no-break element, which is written only for these
    // two browsers. The same flag must guard the opening and the closing tag.
    const bool nobr = IsNetscape4() || IsMSIE50();
    if (nobr) out.PutPageText("<nobr>");
    // The cap bounds how much a template can make the page grow: a count of 5000 prints 1000
    // hyphens. The cast cannot meet a negative number, since those have returned above.
    out.PutPageText(std::string(static_cast<size_t>(std::min(count, 1000)), '-'));
    if (nobr) out.PutPageText("</nobr>");
    return HValue::Empty();
}

const HValue& HDBRecordCommand::ExistFileMethod(HArgs& args) {
    if (args.GetCount() < 3) return HValue::Empty();
    HString path;
    // The path builder takes the template's third argument before its second. Keep this crossing
    // when changing either side, because all three are plain integers and the compiler would not
    // notice a mix-up.
    BuildAttachmentPath(path, args.GetAt(0).AsInt(), args.GetAt(2).AsInt(), args.GetAt(1).AsInt());
    // With an error code the check does not throw on a failed file lookup; such a failure is
    // answered as "no file". A directory at that path does not count as a file either.
    std::error_code ignored;
    return m_answer.TrueOrEmpty(std::filesystem::is_regular_file(path.GetText(), ignored));
}

const HValue& HDBRecordCommand::DeleteAllMethod(HArgs&) {
    const std::string text = ArgText("Text");
    const std::string session = ArgText("SSID");
    // The draft counts only when DR is nonzero and a session key is there. A key alone is not
    // enough, which is why StoppedWalkMethod sets both when it restores a search.
    const bool draft = ArgNumber("DR") != 0 && !session.empty();
    const HValue& qid = ArgumentValue(Args(), "QID");
    // QID is used only when it was typed as a number. Any other type is passed on as 0.
    const int32_t query = qid.GetType() == kValueLong ? qid.AsInt() : 0;
    const std::string runKey = ArgText("RunKey");
    return m_answer(DeleteAllRecords(ArgNumber("DID"), text.empty() ? nullptr : text.c_str(),
                                     draft ? session.c_str() : nullptr, query, runKey.c_str()));
}

// Puts the selection and arguments of a stopped run back into the request's arguments, under the
// names the walking methods here read, so the page can go on as if its form had just been posted.
// It answers true when that was done and empty when there is no such run.
const HValue& HDBRecordCommand::StoppedWalkMethod(HArgs& args) {
    if (args.GetCount() < 3) return HValue::Empty();
    const int32_t library = args.GetAt(0).AsInt();
    HDBWalkRun run;
    // The number alone is not enough: a run of another kind is treated as not found, so a
    // deletion's page cannot take up a replacement's run.
    if (!FindWalkRunById(GetDatabaseInner(library, true), static_cast<uint32_t>(args.GetAt(1).AsInt()), run) ||
        run.kind != TextOf(args.GetAt(2)))
        return HValue::Empty();
    HCGIArgs& request = Args();
    auto put = [&](const char* name, const std::string& text) {
        HValue value;
        value.SetString(text.c_str(), static_cast<int32_t>(text.size()));
        SetArgumentValue(request, name, value);
    };
    // The selection after the run's own texts (a re-lookup's relation, a replacement's texts).
    std::string picked = run.selection;
    // A deletion's selection is the whole text. For other kinds it follows the last 0x1F: a
    // re-lookup stored as "7", 0x1F, "tbook" leaves "tbook" here. Without the separator nothing is
    // picked, and no selection argument is set.
    if (run.kind != kDeleteRun) {
        const size_t apart = picked.rfind('\x1f');
        picked = apart == std::string::npos ? std::string() : picked.substr(apart + 1);
    }
    // A mark written before runs kept their conditions and their form is not shown: its
    // selection would read as every record.
    if (!picked.empty() && picked[0] != 't' && picked[0] != 's' && picked[0] != 'q') return HValue::Empty();
    if (run.kind == kReplaceRun && run.args.empty()) return HValue::Empty();
    // The relation number stands before the first 0x1F. With no separator the whole selection is
    // taken as the number, because a failed find makes substr run to the end.
    if (run.kind == kReLookupRun) put("RLID", run.selection.substr(0, run.selection.find('\x1f')));
    // The first letter tells what kind of selection follows: "t" a search text, "s" a search's
    // stored conditions, "q" a query number. So "tbook" sets Text to "book" and "q15" sets QID to
    // 15.
    if (!picked.empty() && picked[0] == 't') {
        put("Text", picked.substr(1));
    } else if (!picked.empty() && picked[0] == 's') {
        // The search's conditions in a draft of this user's own: another user's key reads nothing.
        const DraftContext& context = System().GetDrafts().GetDraftContext();
        // The conditions go under a newly made key, so no draft the user already has is
        // overwritten. SSID and DR then point the deletion at it.
        const std::string key = NewDraftKey(context);
        WriteDraftFile(context, key.c_str(), picked.substr(1));
        put("SSID", key);
        put("DR", "1");
    } else if (!picked.empty() && picked[0] == 'q') {
        // Stored as a number and not as text, because DeleteAllMethod and ReLookupMethod look at
        // QID only when its type is a number.
        SetArgumentValue(request, "QID", LongValue(std::atoi(picked.c_str() + 1)));
    }
    // The replacement's field, type and texts, as its confirming form posted them.
    for (size_t at = 0; at < run.args.size();) {
        // Each argument is stored as its name, 0x1F, its value and a closing 0x1E. "FID", 0x1F,
        // "12", 0x1E sets FID to 12, and the search goes on behind the closing mark.
        const size_t apart = run.args.find('\x1f', at);
        const size_t end = run.args.find('\x1e', at);
        // A missing mark, or a closing mark that comes before the separator, means the rest cannot
        // be split into pairs. Reading stops there, and the pairs already set remain.
        if (apart == std::string::npos || end == std::string::npos || apart > end) break;
        put(run.args.substr(at, apart - at).c_str(), run.args.substr(apart + 1, end - apart - 1));
        at = end + 1;
    }
    // The run keeps its key when it goes on, so its end can be noted under the key it began with.
    if (!run.key.empty()) put("RunKey", run.key);
    return m_answer.TrueOrEmpty(true);
}

// Tells whether a walk of the given kind has already ended under this run key, so that a form sent
// twice need not walk twice. The count noted at that time goes to the page as OnceCount.
const HValue& HDBRecordCommand::WalkKeyDoneMethod(HArgs& args) {
    const std::string key = WalkKeyText(ArgText("RunKey").c_str());
    int32_t count = 0;
    // Without a usable key there is nothing to compare, and the walk counts as not done.
    if (key.empty() || !FindEndedWalkKey(GetDatabaseInner(ArgNumber("DID"), false), TextOf(args.GetAt(0)), key, count))
        return HValue::Empty();
    SetArgumentValue(Args(), "OnceCount", LongValue(count));
    return m_answer.TrueOrEmpty(true);
}

// The writing half of WalkKeyDoneMethod. Kind, library and key must be built the same way in both,
// or the note is never found; the count given here is what comes back as OnceCount.
const HValue& HDBRecordCommand::NoteWalkKeyMethod(HArgs& args) {
    NoteEndedWalkKey(GetDatabaseInner(ArgNumber("DID"), false), TextOf(args.GetAt(0)),
                     WalkKeyText(ArgText("RunKey").c_str()), args.GetAt(1).AsInt());
    return HValue::Empty();
}

const HValue& HDBRecordCommand::ReLookupMethod(HArgs&) {
    const std::string text = ArgText("Text");
    const std::string session = ArgText("SSID");
    const HValue& qid = ArgumentValue(Args(), "QID");
    // The sources are tried in a fixed order: search text, then search draft, then query number.
    // The mode keeps this first value only when none of them is given.
    ReLookupMode mode = ReLookupMode::kAll;
    std::string holder;
    int32_t query = 0;
    if (!text.empty()) {
        mode = ReLookupMode::kSearchText;
        holder = text;
    } else if (!session.empty()) {
        DraftKey key(System().GetDrafts().GetDraftContext(), session.c_str());
        // An unusable session key is refused outright. Falling through would leave the mode at
        // kAll and widen a re-lookup meant for the found records.
        if (key.GetKeyText().empty() || !key.GetOwnFilePath(holder)) throw HServerException(HErrorCode::kInvalidArgument);
        mode = ReLookupMode::kSearchDraft;
        // The ownership test has just written the draft's path into this variable. It was wanted
        // only for the test, so the session key replaces it here.
        holder = session;
    } else if (qid.GetType() == kValueLong) {
        mode = ReLookupMode::kQuery;
        query = qid.AsInt();
    }
    const std::string runKey = ArgText("RunKey");
    const HDBReLookupResult result = ReLookupRelation(ArgNumber("DID"), ArgNumber("RLID"), mode,
                                                      holder.empty() ? nullptr : holder.c_str(), query, runKey.c_str());
    return m_answer(result.records);
}

// Gives the last dot and what follows it: "a.tar.gz" yields ".gz" and ".profile" yields the whole
// name. No dot, or a dot at the very end, gives an empty answer.
const HValue& HDBRecordCommand::GetFileNameExtMethod(HArgs& args) {
    const std::string name = TextOf(args.GetAt(0));
    size_t dot = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        // Steps over both bytes of a double-byte character, so the walk stays on character
        // boundaries. A lead byte at the very end has no partner and is treated as a single byte.
        if (IsSjisLeadByte(name[i]) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (name[i] == '.') dot = i;
    }
    if (dot == std::string::npos || dot + 1 >= name.size()) return HValue::Empty();
    return m_answer(name.substr(dot).c_str());
}

const HValue& HDBRecordCommand::ModifyCreatorMethod(HArgs& args) {
    ChangeRecordCreator(ArgNumber("DID"), args.GetAt(0).AsInt(), args.GetAt(1).AsInt());
    return HValue::Empty();
}

const HValue& HDBRecordCommand::GetCreatorIndexMethod(HArgs& args) {
    Args();
    // The user's creator entry keeps one copy per index, each named as the row sets name it.
    HObject* mine = GetMyCreatorRecords(GetDatabaseInner(args.GetAt(0).AsInt(), true));
    // The "Records" copy must exist even when another index is asked for; an entry without it
    // answers nothing.
    if (mine == nullptr || GetCreatorCopyIndex(mine, "Records") == nullptr) return HValue::Empty();
    // Nothing given means "Records". A number names a field's index, so 12 becomes "12". Of the
    // texts only CTime and MTime are known, and they are mapped to the names under which the
    // copies are kept; the text "12" is refused, since only a value typed as a number takes that
    // branch.
    const HValue& which = args.GetAt(1);
    std::string name;
    if (which.IsEmpty())
        name = "Records";
    else if (which.GetType() != kValueString)
        name = std::to_string(which.AsInt());
    else if (IsName(which.AsString(), "CTime"))
        name = "CreateTime";
    else if (IsName(which.AsString(), "MTime"))
        name = "WhatsNew";
    else
        return HValue::Empty();
    HObject* index = GetCreatorCopyIndex(mine, name.c_str());
    // The user may have an entry but no copy for this index, for instance for a field without one.
    // That is an empty answer and not an error.
    if (index == nullptr) return HValue::Empty();
    m_answer.Value().SetPointer(index);
    return m_answer.Value();
}

// ---- Matching

const HValue& HDBRecordCommand::MatchConditionMethod(HArgs& args) {
    // Tests one record against a query, a search text or a search draft, tried in that order. A
    // missing record is an error, while a query or draft that cannot be found simply does not
    // match.
    const int32_t library = ArgNumber("DID");
    HObject* inner = GetDatabaseInner(library, true);
    HObject* record = GetRecord(inner, args.GetAt(0).AsInt());
    if (record == nullptr) throw HServerException(HErrorCode::kRecordNotFound);
    HDBConditionFactory& factory = HDBConditionFactory::Require();
    HDBSearchCondition* condition = nullptr;
    const HValue& queryId = args.GetAt(1);
    const std::string text = TextOf(args.GetAt(2));
    const std::string draftKey = TextOf(args.GetAt(3));
    // A query id that arrives as text is passed over, and the search text or the draft decides
    // instead.
    if (!queryId.IsEmpty() && queryId.GetType() != kValueString) {
        HDBQueries* queries = GetQueries(inner);
        HObject* query = queries != nullptr ? queries->GetQuery(queryId.AsInt()) : nullptr;
        if (query == nullptr) return HValue::Empty();
        condition = factory.CreateFromQuery(library, query, 1);
    } else if (text.empty()) {
        // No query, no text and no draft means no condition at all, which every record meets.
        if (draftKey.empty()) return m_answer.TrueOrEmpty(true);
        DraftKey key(System().GetDrafts().GetDraftContext(), draftKey.c_str());
        std::string path;
        // The draft must belong to this user and its file must exist. Otherwise the answer is "no
        // match", so a lost condition does not let records through.
        if (key.GetKeyText().empty() || !key.GetOwnFilePath(path) || !FileExists(path.c_str())) return HValue::Empty();
        // A loaded draft has the same shape as a stored query, so both go through the same factory
        // call.
        HObject* draft = HDBSearchDraftSource::Require().LoadSearchDraft(library, path.c_str());
        if (draft == nullptr) return HValue::Empty();
        condition = factory.CreateFromQuery(library, draft, 1);
    } else {
        condition = factory.CreateFromSearchText(library, text.c_str(), 1);
    }
    // When no condition could be built, the record does not match.
    const bool match = condition != nullptr && condition->Match(record) != 0;
    // The condition came from the factory and is given back to it. The early returns above all
    // happen before one is created, so they have nothing to release.
    if (condition != nullptr) factory.Release(condition);
    return m_answer.TrueOrEmpty(match);
}

// ---- The record form's draft

std::string HDBRecordCommand::DraftFileKey() {
    HCGIArgs& args = Args();
    const std::string given = TextOf(ArgumentValue(args, "DFKey"));
    // The given key is taken only when it has the expected form, because ReadDraftFile builds a
    // file name from it. Anything else is replaced by a newly made key.
    if (IsDraftFileKeyText(given.c_str())) return given;
    // Made once per request and kept in the request, so every upload of it shares the key.
    const std::string made = NewDraftFileKey();
    HValue value;
    value.SetString(made.c_str());
    SetArgumentValue(args, "DFKey", value);
    return made;
}

// Reads the relation's key from the form in the type of the key field, so that it can be compared
// with the related records. An empty result means the form gave no key.
HValue HDBRecordCommand::ReadRelationKey(HDBField& key) {
    HCGIArgs& args = Args();
    const int32_t fid = static_cast<int32_t>(key.GetID());
    const FieldType type = key.GetType();
    HValue out;
    if (type == FieldType::kDate || type == FieldType::kTime || type == FieldType::kDateTime) {
        const std::string name = "Text" + std::to_string(fid);
        // A posted text input decides, even when it is blank: the key is then empty, and the split
        // date parts are not consulted.
        if (IsArgumentPresent(args, name.c_str()) || args.FindValue(name.c_str()) != nullptr) {
            const std::string text = ArgText(name.c_str());
            if (!text.empty()) {
                HString normal;
                const int32_t kind = static_cast<int32_t>(type == FieldType::kDate   ? TimeKind::kDate
                                                          : type == FieldType::kTime ? TimeKind::kTime
                                                                                     : TimeKind::kDateTime);
                // The text is brought to its normal form first, and used as typed if that fails.
                // Text that still does not parse stays a string, so it is not mistaken for a
                // moment.
                out = ParseTypedText(type, NormalizeTypedMoment(text.c_str(), kind, normal) ? normal.GetText() : text);
            }
            return out;
        }
        // Without a text input, the value comes from the template engine under the field's number,
        // which covers a date assembled from its split parts.
        return RequireTemplateEngine().GetValue(std::to_string(fid).c_str());
    }
    if (type == FieldType::kNumber) {
        // Rounded by the field's own settings, so that the key is compared in the precision the
        // field keeps.
        out.SetDouble(RoundForField(ArgumentValue(args, std::to_string(fid).c_str()).AsDouble(), key));
        return out;
    }
    if (type == FieldType::kTimeSpan) {
        // Summed wide: a total beyond the stored 32-bit value is the readers' 13911, never a
        // wrapped number.
        int64_t total = 0;
        bool given = false;
        for (const HTimeSpanUnit& unit : kTimeSpanUnits) {
            // A unit that the field's settings switch off is ignored even if the request carries
            // it.
            if (key.GetProperty(unit.setting).AsInt() == 0) continue;
            const std::string text = ArgText(FieldArgName(fid, unit.suffix).c_str());
            if (text.empty()) continue;
            given = true;
            // A part that starts with a minus adds nothing but still counts as given. "-5" alone
            // therefore makes a span of 0 and not an empty key.
            if (text[0] == '-') continue;
            int64_t part = 0;
            if (!ParseNonNegative(text, part)) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
            // Parts add up in seconds: with units of 3600 and 60 seconds, the parts 2 and 30 make
            // 7200 + 1800 = 9000.
            total += part * unit.seconds;
            // Tested after each unit, so the narrowing to 32 bits below cannot change the total.
            if (total > std::numeric_limits<int32_t>::max()) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
        }
        // With all parts blank the value stays empty, which differs from a typed "0", whose result
        // is a span of zero.
        if (given) out = LongValue(static_cast<int32_t>(total));
        return out;
    }
    out.SetString(ArgText(std::to_string(fid).c_str()).c_str());
    return out;
}

void HDBRecordCommand::ReadDraftAlias(HObject* draft, HDBField& field) {
    const int32_t fid = static_cast<int32_t>(field.GetID());
    const HValue* alias = Args().FindValue(FieldArgName(fid, "_Alias").c_str());
    // A null here means the form had no alias input, and the draft keeps what it has. An input
    // that was sent blank is still written, so a user can clear an alias.
    if (alias != nullptr) SetHiddenValue(draft, fid, *alias);
}

// Three cases meet here. A new upload is queued for the draft's folder, a file the form already
// had keeps its name, and a file marked for deletion or never given leaves the value empty.
void HDBRecordCommand::ReadDraftFile(HObject* draft, HDBField& field) {
    HRequest& request = Request();
    HCGIArgs& args = request.GetArgs();
    const int32_t fid = static_cast<int32_t>(field.GetID());
    HValue value;
    // Uploads are looked up by the field's number, the same number that names the field's input.
    if (HFileItem* upload = request.GetUploads().GetFileByIndex(fid)) {
        const std::string session = ArgText("SSID");
        DraftKey key(System().GetDrafts().GetDraftContext(), session.c_str());
        std::string slot;
        // Another user's key would put the file among his drafts.
        if (!key.IsOwnedByRequest() || !key.GetSlotFolder(slot) || !key.EnsureFolders())
            throw HServerException(HErrorCode::kInvalidArgument);
        // The name joins the draft file key and the field number, so several uploads of one form
        // do not collide: key "5-9" and field 12 end in "5-9-12" inside the session's ".files"
        // folder.
        const std::string path = slot + "/" + session + ".files/" + DraftFileKey() + "-" + std::to_string(fid);
        System().GetFileQueues().AddFileWriteAction(upload, path);
        // The draft record holds only what the request gives for this input. The content itself
        // goes to the path queued above.
        value = ArgumentValue(args, std::to_string(fid).c_str());
    } else {
        const HValue& name = args.GetFieldArg(fid, "Name");
        const HValue& remove = args.GetFieldArg(fid, "Delete");
        // The earlier name is kept only when the Delete argument is blank; any text in it counts
        // as marked.
        if (!name.IsEmpty() && TextOf(remove).empty()) value = name;
    }
    AsRecord(draft)->SetValue(fid, value);
}

namespace {

// The refusals of a date, time or span typed into the record form.
bool IsTypedMomentRefusal(int32_t code) {
    return code == ToInt(HErrorCode::kInvalidDate) || code == ToInt(HErrorCode::kInvalidTime) ||
           code == ToInt(HErrorCode::kInvalidDateTime) || code == ToInt(HErrorCode::kTimeSpanPartInvalid);
}

}  // namespace

void HDBRecordCommand::ReadDraftField(HObject* draft, HDBField& field) {
    // The real reading is done by ReadDraftFieldAsValue; this wrapper only softens refusals of
    // dates, times and spans. Callers that build the draft should go through here, or one mistyped
    // date ends the whole draft.
    try {
        ReadDraftFieldAsValue(draft, field);
    } catch (const HServerException& e) {
        // The draft brings a refused form back: an input the editor cannot take is kept as typed
        // (a date's text as text; split parts and span counts stay in the request, where the
        // form's writer finds them), so that nothing typed is lost.
        if (!IsTypedMomentRefusal(e.GetCode())) throw;
        const int32_t fid = static_cast<int32_t>(field.GetID());
        HValue typed;
        // As text: the request reader types an all-digit text as a number, which the form
        // would not show back.
        if (const HValue* text = Args().FindValue(("Text" + std::to_string(fid)).c_str()))
            if (!text->IsEmpty()) typed.SetString(text->AsString());
        // Written even when nothing typed was found, so a value the refused reader may already
        // have set does not stay in the draft.
        AsRecord(draft)->SetValue(fid, typed);
    }
}

void HDBRecordCommand::ReadDraftFieldAsValue(HObject* draft, HDBField& field) {
    HCGIArgs& args = Args();
    const int32_t fid = static_cast<int32_t>(field.GetID());
    // Types that post more than one input, or a choice beside it, have their own readers; the rest
    // take the single argument named by the field's number. All types are listed without a
    // default, so a compiler can warn when a new one is added.
    switch (field.GetType()) {
        case FieldType::kText:
            ReadTextEditModeParam(draft, fid, args);
            break;
        case FieldType::kURL:
            ReadUrlAliasParam(draft, fid, args, false);
            break;
        case FieldType::kDate:
            ReadDateTimeParam(draft, fid, 8, args, false);
            break;
        case FieldType::kTime:
            ReadDateTimeParam(draft, fid, 9, args, false);
            break;
        case FieldType::kDateTime:
            ReadDateTimeParam(draft, fid, 10, args, false);
            break;
        case FieldType::kTimeSpan:
            ReadTimeSpanParams(draft, &field, args);
            break;
        case FieldType::kFile:
            ReadDraftFile(draft, field);
            break;
        case FieldType::kString:
        case FieldType::kNumber:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kImage:
        case FieldType::kCalc:
        case FieldType::kNumbering:
        case FieldType::kTimeCalc:
        case FieldType::kRelation:
        case FieldType::kNone:
            AsRecord(draft)->SetValue(fid, ArgumentValue(args, std::to_string(fid).c_str()));
            break;
    }
}

// Builds the draft record from the submitted form. With a relation number, its lookup fields are
// filled from a related record; with a record number as well, that record is used instead of one
// found by the key. The related record is settled first, before the old draft record is thrown
// away.
const HValue& HDBRecordCommand::MakeDraftMethod(HArgs& args) {
    const int32_t library = ArgNumber("DID");
    HObject* inner = GetDatabaseInner(library, true);
    HDBFieldRelation* relation = nullptr;
    HObject* related = nullptr;
    HObject* relatedInner = nullptr;
    std::vector<HDBField*> lookups;
    if (args.GetCount() >= 1) {
        relation = GetFieldRelationById(inner, args.GetAt(0).AsInt());
        if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        lookups = relation->ListLookupFields();
        relatedInner = relation->GetRelatedInner();
        HDBField* ownKey = relation->GetOwnKeyField();
        HDBField* relatedKey = relation->GetRelatedKeyField();
        const int32_t relatedLibrary = relation->GetProperty("RDID").AsInt();
        // If the related library is not available, no record is looked for and the lookup fields
        // end up empty further down.
        if (relatedInner != nullptr) {
            if (args.GetCount() >= 2) {
                // A record named by its number (the one chosen in the lookup window) is taken only
                // when the user may read it, as a record found by its key is.
                HObject* chosen = GetRecord(relatedInner, args.GetAt(1).AsInt());
                // A record that does not exist or may not be read leaves this null, the same as a
                // key without a match, and the lookup fields are then emptied.
                if (chosen != nullptr && CanReadRecordOf(relatedLibrary, relatedInner, chosen)) related = chosen;
            } else if (ownKey != nullptr && relatedKey != nullptr) {
                const HValue key = ReadRelationKey(*ownKey);
                related = FindRelatedRecord(relatedLibrary, relatedInner, relatedInner->GetObject("Records"),
                                            *relatedKey, key, *ownKey);
            }
        }
    }
    HObject* requestDraft = System().GetDrafts().GetRequestDraft();
    // Tested before anything is removed, so a request without a draft changes nothing.
    if (requestDraft == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // A fresh record: nothing of an earlier submission of the form survives.
    requestDraft->RemoveObject("Record");
    HObject* draft = GetOrCreateChild(requestDraft, "Record", "DBRecord");

    const int32_t searchLookup = relation != nullptr ? relation->GetProperty("SearchLookup").AsInt() : 0;
    // The number of the relation's own key field. Together with the setting above it lets the key
    // field be filled from the related record as well.
    const int32_t keyFid = relation != nullptr ? relation->GetProperty("FID").AsInt() : 0;
    for (HDBField* field : ListFields(inner)) {
        const int32_t fid = static_cast<int32_t>(field->GetID());
        bool lookup = false;
        HDBField* source = nullptr;
        if (relation != nullptr) {
            // Suppose the key is field 5, the lookup fields are 7 and 8, and SearchLookup is on:
            // 5, 7 and 8 come from the related record and all others from the form. With
            // SearchLookup off, 5 is read from the form unless it is itself listed.
            const bool listed = std::find(lookups.begin(), lookups.end(), field) != lookups.end();
            const bool key = fid == keyFid && searchLookup != 0;
            lookup = listed || key;
            // The key field takes its value from the related key field; any other lookup names its
            // source in its RFID property. A source that no longer exists stays null.
            if (lookup && relatedInner != nullptr)
                source = key ? relation->GetRelatedKeyField()
                             : GetFieldById(relatedInner, field->GetProperty("RFID").AsInt());
        }
        if (!lookup) {
            ReadDraftField(draft, *field);
            continue;
        }
        // When the source URL field has no alias setting, the lookup brings no alias of its own,
        // so the one typed into the form is used.
        const bool urlWithoutAlias =
            source != nullptr && source->GetType() == FieldType::kURL && source->GetProperty("Alias").IsEmpty();
        if (related != nullptr) {
            // A source that is gone or that the user may not read is not copied. The field then
            // falls back to what the form sent, so the draft does not reveal a value the user has
            // no right to.
            if (source == nullptr || CanRead(source) == 0) {
                ReadDraftField(draft, *field);
                continue;
            }
            CopyLookupValue(draft, *field, related, *source);
            // Comes after the copy so that the typed alias has the last word. The branch below
            // keeps the same order.
            if (urlWithoutAlias) ReadDraftAlias(draft, *field);
            continue;
        }
        // No related record was found, so the field is emptied and the form's old text is not
        // kept: it would belong to a record that is no longer the related one.
        AsRecord(draft)->SetValue(fid, HValue());
        if (source != nullptr) {
            if (source->GetType() == FieldType::kText) CopyLookupRichEdit(draft, *field, nullptr, *source);
            if (source->GetType() == FieldType::kURL) CopyLookupAlias(draft, *field, nullptr, *source);
            if (urlWithoutAlias) ReadDraftAlias(draft, *field);
        }
    }
    return HValue::Empty();
}

// ---- Replacement

// The records left alone for their edit locks go to the page as "Locked" (how many) and
// "LockedRIDs" (their numbers).
const HValue& HDBRecordCommand::ReplaceMethod(HArgs&) {
    std::vector<int32_t> locked;
    const int32_t count = ReplaceRecords(Request(), ArgNumber("DID"), &locked);
    std::string numbers;
    // The separator is added before each number but the first, so locked records 4 and 9 become
    // "4, 9" and an empty list stays empty.
    for (int32_t number : locked) numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
    // The count is set even when it is 0, so a page can test "Locked" without asking whether it
    // exists.
    SetArgumentValue(Args(), "Locked", LongValue(static_cast<int32_t>(locked.size())));
    SetArgumentValue(Args(), "LockedRIDs", TextValue(numbers.c_str()));
    return m_answer(count);
}

const HValue& HDBRecordCommand::MakeReplaceStringMethod(HArgs&) {
    MakeReplaceStrings(Request(), ArgNumber("DID"));
    return HValue::Empty();
}

// Checks the inputs of the replacement form before anything is changed. A bad input is reported by
// an exception with its own code; coming back with an empty answer means the inputs may be used.
const HValue& HDBRecordCommand::CheckReplaceValueMethod(HArgs&) {
    const int32_t fid = ArgNumber("FID");
    // ReplaceType 0 looks for an old value and puts the new one in its place, so the old value
    // must be given. For any other type the old inputs are not checked for a chosen field.
    const bool old = ArgNumber("ReplaceType") == 0;
    const std::string oldText = ArgText("OldStr");
    // With no single field chosen there is no type to check against, so only the old text is
    // required.
    if (fid == 0) {
        if (oldText.empty()) throw HServerException(HErrorCode::kReplaceOldEmpty);
        return HValue::Empty();
    }
    HDBField* field = GetFieldById(GetDatabaseInner(ArgNumber("DID"), true), fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Dates and times are read as the template sees them: a value it built from split fields too.
    auto typed = [](const char* name) { return RequireTemplateEngine().GetValue(name); };
    switch (field->GetType()) {
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kURL:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kImage:
            // A blank new text is not refused, since replacing something with nothing is a valid
            // wish for these types.
            if (old && oldText.empty()) throw HServerException(HErrorCode::kReplaceOldEmpty);
            break;
        case FieldType::kNumber: {
            if (old) {
                if (oldText.empty()) throw HServerException(HErrorCode::kReplaceOldEmpty);
                if (!IsReplaceNumber(oldText)) throw HServerException(HErrorCode::kReplaceNumberInvalid);
            }
            const std::string newText = ArgText("NewStr");
            // A blank new number skips the test only when no old value is sought. Otherwise it has
            // to pass as a number like any other input.
            if (!(newText.empty() && !old) && !IsReplaceNumber(newText))
                throw HServerException(HErrorCode::kReplaceNumberInvalid);
            break;
        }
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime: {
            const FieldType type = field->GetType();
            // The inputs are named after the type, as in "DateOldStr" or "DateTimeNewStr", so one
            // form can hold the inputs of several types side by side.
            const char* prefix = type == FieldType::kDate ? "Date" : type == FieldType::kTime ? "Time" : "DateTime";
            auto valid = [&](const std::string& name) {
                const HValue value = typed(name.c_str());
                const auto want = type == FieldType::kDate ? kValueDate : type == FieldType::kTime ? kValueTime : kValueDateTime;
                // The template may hand over a finished date or only text. Text is parsed here,
                // and if that fails it stays a string and is refused by the type test that
                // follows.
                HValue parsed = value.GetType() == want ? value : ParseTypedText(type, TextOf(value));
                if (parsed.GetType() != want) return false;
                // The value checks report a bad value either by a nonzero result or by an
                // exception. Both become "not valid", so the user sees the replacement's own error
                // code.
                try {
                    return (type == FieldType::kDate   ? CheckDateValue(parsed)
                            : type == FieldType::kTime ? CheckTimeValue(parsed)
                                                       : CheckDateTimeValue(parsed)) == 0;
                } catch (const HServerException&) {
                    return false;
                }
            };
            if (old && !valid(std::string(prefix) + "OldStr")) throw HServerException(HErrorCode::kReplaceDateTimeInvalid);
            // The new value is checked for both kinds of replacement, since here a date cannot be
            // replaced by something that is no date.
            if (!valid(std::string(prefix) + "NewStr")) throw HServerException(HErrorCode::kReplaceDateTimeInvalid);
            break;
        }
        case FieldType::kTimeSpan: {
            static const char* const kUnits[] = {"Day", "Hour", "Minute", "Second"};
            // At least one of the four old inputs must be filled. A typed "0" counts as filled, so
            // a span of zero can be looked for, while four blanks are refused.
            bool any = false;
            if (old) {
                for (const char* unit : kUnits) {
                    const std::string text = ArgText((std::string(unit) + "OldStr").c_str());
                    if (!IsEmptyOrDigits(text)) throw HServerException(HErrorCode::kReplaceTimeSpanInvalid);
                    any = any || !text.empty();
                }
                if (!any) throw HServerException(HErrorCode::kReplaceOldEmpty);
            }
            // The new inputs need only be blank or digits, and all four may be blank. "90" minutes
            // passes, "1.5" hours does not.
            for (const char* unit : kUnits)
                if (!IsEmptyOrDigits(ArgText((std::string(unit) + "NewStr").c_str())))
                    throw HServerException(HErrorCode::kReplaceTimeSpanInvalid);
            break;
        }
        // Not replaced: nothing to check.
        case FieldType::kFile:
        case FieldType::kCalc:
        case FieldType::kNumbering:
        case FieldType::kTimeCalc:
        case FieldType::kRelation:
        case FieldType::kNone:
            break;
    }
    return HValue::Empty();
}

// ---- Lightbox and viewers

const HValue& HDBRecordCommand::Lightbox(const char* url, const char* title, const HValue& a, const HValue& b,
                                         const HValue& noScript) {
    // With the lightbox switched off nothing is printed and the answer is empty, so a template can
    // fall back to a plain link.
    if (!IsLightboxEnabled()) return HValue::Empty();
    // The two numbers joined by an underscore, such as "3_15" for 3 and 15, tie the link to its
    // script: the same text is given to the script and returned to the template.
    m_text = (std::to_string(a.AsInt()) + "_" + std::to_string(b.AsInt())).c_str();
    // A template that has its own way of printing the script passes a nonzero value here and still
    // gets the name back.
    if (noScript.AsInt() == 0) PrintLightboxScript(url, title, m_text);
    return m_answer(m_text.GetText());
}

const HValue& HDBRecordCommand::LightboxImageMethod(HArgs& args) {
    if (args.GetCount() < 4) return HValue::Empty();
    const std::string url = TextOf(args.GetAt(0));
    // An image link has no title argument, so the title is taken from the file name in its URL.
    const std::string title = LightboxTitle(url);
    return Lightbox(url.c_str(), title.c_str(), args.GetAt(1), args.GetAt(2), args.GetAt(3));
}

const HValue& HDBRecordCommand::LightboxFileMethod(HArgs& args) {
    if (args.GetCount() < 5) return HValue::Empty();
    // Here the title comes first and the URL second, the reverse of what Lightbox takes, so the
    // two are read by name before being passed on.
    const std::string title = TextOf(args.GetAt(0));
    const std::string url = TextOf(args.GetAt(1));
    return Lightbox(url.c_str(), title.c_str(), args.GetAt(2), args.GetAt(3), args.GetAt(4));
}

const HValue& HDBRecordCommand::GetRecordTagViewersMethod(HArgs& args) {
    HObject* inner = GetDatabaseInner(ArgNumber("DID"), true);
    const HValue& view = args.GetAt(0);
    // For "all" or no view at all the option is forced to 0 and the second argument is ignored,
    // since it refers to a particular view.
    const int32_t option = IsName(TextOf(view).c_str(), "all") || view.IsEmpty() ? 0 : args.GetAt(1).AsInt();
    // The third argument is passed on inverted: a nonzero one becomes 0, and a zero or missing one
    // becomes 1.
    HObject* viewers = FillRequestTagViewers(inner, view, option, args.GetAt(2).AsInt() != 0 ? 0 : 1);
    if (viewers == nullptr) return HValue::Empty();
    m_answer.Value().SetPointer(viewers);
    return m_answer.Value();
}

const HValue& HDBRecordCommand::GetRecordViewersMethod(HArgs& args) {
    const std::string viewId = TextOf(args.GetAt(0));
    // This method answers for one particular view, so an empty id or "all" gives nothing.
    // GetRecordTagViewersMethod is the one that accepts those.
    if (viewId.empty() || IsName(viewId.c_str(), "all")) return HValue::Empty();
    HDBViews* views = GetViews(GetDatabaseInner(ArgNumber("DID"), true));
    HDBView* view = views != nullptr ? views->GetView(args.GetAt(0).AsInt()) : nullptr;
    if (view == nullptr) return HValue::Empty();
    // Converted to HObject before it is stored, because ObjectOf casts stored pointers back to
    // exactly that type. An address stored as another class could differ from the one it expects.
    m_answer.Value().SetPointer(static_cast<HObject*>(&FillRequestViewers(*view, true, args.GetAt(1).AsInt())));
    return m_answer.Value();
}
