// "RecordComment": request arguments into the library model's comment calls.
#include "pages/record_comment_command.h"

#include <string>

#include "model/record_comments.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

// Turns a method name from a script into one library-model call. Call looks the name up in a table
// and runs the matching member, which reads its numbers from the request through Number and takes
// a script argument only where it names an access entry. Both the table and MethodNames expand
// this one list, so a method added here is callable and listed in the same position.
#define RECORD_COMMENT_METHOD_ROWS(X)            \
    X("AddComment", AddCommentMethod)            \
    X("DeleteComment", DeleteCommentMethod)      \
    X("ChangeValid", ChangeValidMethod)          \
    X("AddAccess", AddAccessMethod)              \
    X("DeleteAccess", DeleteAccessMethod)        \
    X("SetAccessLevel", SetAccessLevelMethod)    \
    X("UpdateAccessTime", UpdateAccessTimeMethod)

#define RECORD_COMMENT_ROW(name, fn) {name, &HDBRecordCommentCommand::fn},

const HValue& HDBRecordCommentCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBRecordCommentCommand> kRows[] = {RECORD_COMMENT_METHOD_ROWS(RECORD_COMMENT_ROW)};
    // The row holds a member pointer, so it is invoked on this object; a name without a row falls
    // through to the base class.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBRecordCommentCommand::MethodNames() {
    static constexpr const char* kNames[] = {RECORD_COMMENT_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

int32_t HDBRecordCommentCommand::Number(const char* name) { return ArgumentValue(Args(), name).AsInt(); }

const HValue& HDBRecordCommentCommand::AddCommentMethod(HArgs&) {
    // The local string keeps the characters alive while the model call uses the pointer from
    // c_str().
    const std::string text = ValueText(ArgumentValue(Args(), "NewComment"));
    return m_answer(AddRecordComment(Number("DID"), Number("RID"), text.c_str()));
}

const HValue& HDBRecordCommentCommand::DeleteCommentMethod(HArgs&) {
    DeleteRecordComment(Number("DID"), Number("RID"), Number("RCID"));
    return HValue::Empty();
}

const HValue& HDBRecordCommentCommand::ChangeValidMethod(HArgs&) {
    // Flips the current state instead of setting one, so two calls cancel out.
    ToggleRecordComments(Number("DID"));
    return HValue::Empty();
}

const HValue& HDBRecordCommentCommand::AddAccessMethod(HArgs&) {
    AddRecordCommentAccessUsers(Number("DID"), RepeatedArgument(Args(), "UID"));
    return HValue::Empty();
}

const HValue& HDBRecordCommentCommand::DeleteAccessMethod(HArgs& args) {
    // Checked before GetAt(0), so a call without an entry changes nothing.
    if (args.GetCount() < 1) return HValue::Empty();
    RemoveRecordCommentAccessEntry(Number("DID"), args.GetAt(0));
    return HValue::Empty();
}

const HValue& HDBRecordCommentCommand::SetAccessLevelMethod(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    // Non-zero means on: "Read" 1 with "Write" 0 passes true, false.
    SetRecordCommentAccessEntry(Number("DID"), args.GetAt(0), Number("Read") != 0, Number("Write") != 0);
    return HValue::Empty();
}

const HValue& HDBRecordCommentCommand::UpdateAccessTimeMethod(HArgs&) {
    StampCommentAccessTime(Number("DID"), Number("RID"));
    return HValue::Empty();
}
