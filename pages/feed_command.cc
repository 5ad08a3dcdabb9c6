// "Feed": request arguments into the library model's feed calls.
#include "pages/feed_command.h"

#include <string>

#include "model/feeds.h"
#include "pages/access_settings.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"
#include "tktools/cfxstring.h"

// Each row pairs the name a page calls with the member that runs it. Call and MethodNames both
// expand this list, so the names reported and the names answered cannot drift apart. A new method
// needs its row here as well as its declaration.
#define FEED_METHOD_ROWS(X)                              \
    X("Add", AddMethod)                                  \
    X("CanSetToDescField", CanSetToDescFieldMethod)      \
    X("CanSetToTitleField", CanSetToTitleFieldMethod)    \
    X("CanSetToURLField", CanSetToURLFieldMethod)        \
    X("CheckKey", CheckKeyMethod)                        \
    X("Copy", CopyMethod)                                \
    X("Delete", DeleteMethod)                            \
    X("EnableAccess", EnableAccessMethod)                \
    X("ExistFieldForDesc", ExistFieldForDescMethod)      \
    X("ExistFieldForTitle", ExistFieldForTitleMethod)    \
    X("ExistFieldForURL", ExistFieldForURLMethod)        \
    X("IsValidFeed", IsValidFeedMethod)                  \
    X("IsValidTitleField", IsValidTitleFieldMethod)      \
    X("IsValidDescField", IsValidDescFieldMethod)        \
    X("GetInitialName", GetInitialNameMethod)            \
    X("Modify", ModifyMethod)                            \
    X("SetAccess", SetAccessMethod)                      \
    X("ViewRSSURL", ViewRSSURLMethod)

// The trailing comma is part of the row, so that the expanded list becomes the initializer of
// kRows.
#define FEED_ROW(name, fn) {name, &HDBFeedCommand::fn},

// A name found in the table runs through its member pointer, and the method's own result is handed
// back. A name without a row goes on to HObject::Call.
const HValue& HDBFeedCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBFeedCommand> kRows[] = {FEED_METHOD_ROWS(FEED_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBFeedCommand::MethodNames() {
    static constexpr const char* kNames[] = {FEED_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

namespace {

// The feed form of "Add" and "Modify": texts and numbers as the request holds them, the field
// settings as the request reader typed them (an absent one stays empty).
HDBFeedSettings ReadFeedSettings(HCGIArgs& args) {
    // AddMethod and ModifyMethod share this reader, so a change here reaches both. It reads the
    // whole form each time: a setting that the "Modify" form does not send is passed to UpdateFeed
    // as absent, not as the value the feed has now.
    HDBFeedSettings settings;
    settings.name = TextArgument(args, "Name");
    settings.type = TextArgument(args, "Type");
    settings.homepageURL = TextArgument(args, "HomepageURL");
    settings.desc = TextArgument(args, "Desc");
    settings.qid = IntArgument(args, "QID");
    // The four field settings are taken as values and not through IntArgument, because a plain
    // number could not show that the argument was absent.
    settings.itemTitleFID = ArgumentValue(args, "ItemTitleFID");
    settings.itemURLFID = ArgumentValue(args, "ItemURLFID");
    settings.itemMTimeFID = ArgumentValue(args, "ItemMTimeFID");
    settings.itemDescFID = ArgumentValue(args, "ItemDescFID");
    settings.itemDescLimit = IntArgument(args, "ItemDescLimit");
    settings.maxViewItem = IntArgument(args, "MaxViewItem");
    return settings;
}

}  // namespace

// Reads the request, not the arguments of the method call. Methods that use it work on the library
// or feed the page was opened with.
int32_t HDBFeedCommand::Number(const char* name) { return ArgumentValue(Args(), name).AsInt(); }

// The library number comes from the request like the settings do, so the call itself needs no
// arguments.
const HValue& HDBFeedCommand::AddMethod(HArgs&) { return m_answer(CreateFeed(Number("DID"), ReadFeedSettings(Args()))); }

// The two sources are mixed here: the library is the request's "DID", the field is the first call
// argument. A page can therefore test one field after another of the same library.
const HValue& HDBFeedCommand::CanSetToDescFieldMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(CanSetFieldToFeedDesc(Number("DID"), args.GetAt(0).AsInt()) != 0);
}

const HValue& HDBFeedCommand::CanSetToTitleFieldMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(CanSetFieldToFeedTitle(Number("DID"), args.GetAt(0).AsInt()) != 0);
}

const HValue& HDBFeedCommand::CanSetToURLFieldMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(CanSetFieldToFeedURL(Number("DID"), args.GetAt(0).AsInt()) != 0);
}

// Only the key is a call argument; the library and the feed it is compared with come from the
// request.
const HValue& HDBFeedCommand::CheckKeyMethod(HArgs& args) {
    const std::string key = ValueText(args.GetAt(0));
    return m_answer.TrueOrEmpty(FeedKeyMatches(Number("DID"), Number("FDID"), key.c_str()) != 0);
}

const HValue& HDBFeedCommand::CopyMethod(HArgs&) { return m_answer(CopyFeed(Number("DID"), Number("FDID"))); }

// The model call has no result to pass on, so the answer is the empty value, as it is for "Modify"
// and "SetAccess".
const HValue& HDBFeedCommand::DeleteMethod(HArgs&) {
    DeleteFeed(Number("DID"), Number("FDID"));
    return HValue::Empty();
}

const HValue& HDBFeedCommand::EnableAccessMethod(HArgs&) {
    return m_answer.TrueOrEmpty(HasAccessibleValidFeed(Number("DID")) != 0);
}

const HValue& HDBFeedCommand::ExistFieldForDescMethod(HArgs&) {
    return m_answer.TrueOrEmpty(ExistFieldForFeedDesc(Number("DID")) != 0);
}

const HValue& HDBFeedCommand::ExistFieldForTitleMethod(HArgs&) {
    return m_answer.TrueOrEmpty(ExistFieldForFeedTitle(Number("DID")) != 0);
}

const HValue& HDBFeedCommand::ExistFieldForURLMethod(HArgs&) {
    return m_answer.TrueOrEmpty(ExistFieldForFeedURL(Number("DID")) != 0);
}

// Library and feed are both call arguments, in that order, and "DID" is not read, so the question
// can be about a library other than the request's. The two tests that follow take their arguments
// the same way.
const HValue& HDBFeedCommand::IsValidFeedMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(FeedIsValidById(args.GetAt(0).AsInt(), args.GetAt(1).AsInt()) != 0);
}

const HValue& HDBFeedCommand::IsValidTitleFieldMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(IsValidFeedTitleField(args.GetAt(0).AsInt(), args.GetAt(1).AsInt()) != 0);
}

const HValue& HDBFeedCommand::IsValidDescFieldMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(IsValidFeedDescField(args.GetAt(0).AsInt(), args.GetAt(1).AsInt()) != 0);
}

const HValue& HDBFeedCommand::GetInitialNameMethod(HArgs&) {
    HString name;
    GetInitialFeedName(Number("DID"), name);
    // The name is put into m_answer because the method returns a reference; a reference to
    // something local would be dead before the caller read it.
    m_answer.Value().SetString(name);
    return m_answer.Value();
}

const HValue& HDBFeedCommand::ModifyMethod(HArgs&) {
    UpdateFeed(Number("DID"), Number("FDID"), ReadFeedSettings(Args()));
    return HValue::Empty();
}

const HValue& HDBFeedCommand::SetAccessMethod(HArgs&) {
    // The access form's arguments are not read here: the whole request is passed on, with the
    // library and feed numbers beside it.
    SetFeedAccessFromForm(Args(), Number("DID"), Number("FDID"));
    return HValue::Empty();
}

const HValue& HDBFeedCommand::ViewRSSURLMethod(HArgs& args) {
    // The returned arguments are dropped, since both ids come from the call. Should this call
    // throw, the method ends before an address is built or anything is written to the page.
    Args();
    HString url;
    // url stays empty for a feed that does not exist, and then nothing is written.
    BuildFeedURL(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), url);
    // The base address can come from the request's Referer and the key from the store: both
    // are escaped for the attribute or text they land in.
    if (!url.IsEmpty())
        m_system->GetRequest().GetResponse().PrintEscaped(std::string_view(url.GetText(), url.GetLength()), true, true);
    return HValue::Empty();
}
