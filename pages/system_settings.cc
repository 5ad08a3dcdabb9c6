// The methods of "Command" that change the system settings: the administrators, the login
// method, guests, the password rules, the extra URL schemes, the support contacts, the
// maintenance window and the pruning of the logs.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/library_names.h"
#include "objstore/object_lookups.h"
#include "pages/form_readers.h"
#include "objstore/object.h"
#include "pages/administrator_check.h"
#include "pages/page_objects.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/request.h"
#include "server/system_log.h"
#include "tktools/args.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {

// The maintenance cookie lives a week.
constexpr int32_t kMaintenanceCookieSeconds = 604800;

// WhiteListAddMethod refuses these names as allowed already. They are written without the colon,
// the form in which an entry's name is compared with them.
constexpr const char* kBuiltInSchemes[] = {"file", "ftp", "http", "https", "mailto"};

// A request argument named by a decimal number greater than 0: that number; else 0.
int32_t NumberedArgument(const HProperty& argument) {
    const char* name = argument.GetName().GetText();
    // Nine digits is the longest length that fits whatever the digits are: 999999999 is below the
    // limit of int32_t, so atoi cannot overflow. Names such as "All" fail the digit test and give
    // 0, which callers take as no id.
    if (name == nullptr || !IsDigits(name) || std::strlen(name) > 9) return 0;
    return std::atoi(name);
}

HValue SettingText(const std::string& text) {
    HValue value;
    value.SetString(text.c_str());
    return value;
}

HValue LongValueOf(int32_t n) {
    HValue value;
    value.SetLong(n);
    return value;
}

// The date of the positional arguments year, month and day; kInvalidDate unless it is valid.
HDate DateArguments(HArgs& args) {
    HDate date{};
    if (!date.Set(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), args.GetAt(2).AsInt()) || !date.IsValidDate())
        throw HServerException(HErrorCode::kInvalidDate);
    return date;
}

// The maintenance methods use an invalid time as the sign that no window is set.
bool IsTimeSet(const HTime& time) { return time.IsValid(); }

}  // namespace

HObject* HDBCommand::SystemSettings() {
    HObject* settings = System().GetSystemSettings();
    // Raising here lets the callers use the settings object directly, without a null test of their
    // own.
    if (settings == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return settings;
}

HObject* HDBCommand::MainRootChild(const char* name) {
    HObject* root = System().GetDataStores().GetMainRoot();
    if (root == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return GetChildObject(root, name, kKindTarget, "Object");
}

void HDBCommand::ClearSessionText(const char* name) {
    // The session value is overwritten with an empty text, not removed; without a session there is
    // nothing to do.
    if (HObject* session = System().GetSessionObject()) session->SetProperty(name, TextValue(""));
}

// ---- administrators, login method, guests ----

const HValue& HDBCommand::SetAdministratorMethod(HArgs&) {
    HDBSystem& system = System();
    HCGIArgs& request = Args();
    HDBAdmin& admin = system.GetDBAdmin();
    admin.Load();
    // The form states the whole choice: after the reset, the flags and ids are set again from the
    // request alone, so a user left out of the form is not carried over.
    admin.Reset();
    bool all = ArgumentValue(request, "All").AsInt() != 0;
    bool user = ArgumentValue(request, "User").AsInt() != 0;
    bool guest = ArgumentValue(request, "Guest").AsInt() != 0;
    admin.SetFlags(all, user, guest);

    // The log entry is filled alongside the choice, with names in place of ids, which can be read
    // without the user and group lists.
    HObject* entry = system.WriteSystemLog(kSyslogAdministrators);
    HObject* logged = GetChildObject(entry, "Admin", kKindTarget, "Object");
    HVector* names = AsVector(GetChildObject(logged, "Names", kKindVector, "Items"));
    if (all) logged->SetProperty("All", 1);
    if (user) logged->SetProperty("User", 1);
    if (guest) logged->SetProperty("Guest", 1);

    HCollection* users = AsCollection(system.GetUserList());
    HCollection* groups = AsCollection(system.GetGroupList());
    bool added = false;
    for (size_t i = 0; i < request.GetCount(); ++i) {
        HProperty& argument = request.GetAt(i);
        int32_t id = NumberedArgument(argument);
        // The loop sees the whole request, and this line picks out the ids: "All" or "Guest" gives
        // 0, and a numbered argument with a blank value counts as not chosen.
        if (id <= 0 || ValueText(argument.GetValue()).empty()) continue;
        admin.AddId(static_cast<uint32_t>(id));
        added = true;
        // Users are looked up first, so an id found in both lists is logged under the user's name.
        if (users != nullptr && users->ContainsID(id)) {
            names->Add(users->GetByID(id)->GetProperty("Name"));
        } else if (groups != nullptr && groups->ContainsID(id)) {
            // Brackets mark a group among the logged names: group Sales appears as "[Sales]", user
            // Sales as "Sales".
            std::string name = "[" + ValueText(groups->GetByID(id)->GetProperty("Name")) + "]";
            names->Add(SettingText(name));
        }
    }
    // One flag or one id is enough; a form with neither would leave no administrator.
    if (!all && !user && !guest && !added) throw HServerException(HErrorCode::kNoAdministratorChosen);
    // This check stands before Save so that a choice it refuses by raising is not saved.
    CheckAdministratorsCanLogIn(system, true, true);
    admin.Save(false);
    return HValue::Empty();
}

const HValue& HDBCommand::LoginMethodMethod(HArgs&) {
    HDBSystem& system = System();
    const HValue& method = ArgumentValue(Args(), "LoginMethod");
    // In the connected case the stored login method is left alone, yet the check and the log entry
    // below still run.
    if (!system.IsOmbrelConnected()) SystemSettings()->SetProperty("LoginMethod", method);
    CheckValidAdministratorsCanLogIn(system, true, true);
    // The entry is written after the check, so a method the check refuses by raising is not
    // logged.
    system.WriteSystemLog(kSyslogLoginMethod)->SetProperty("LoginMethod", method);
    return HValue::Empty();
}

const HValue& HDBCommand::DenyAnonymousMethod(HArgs&) {
    // Text of whatever kind means deny, even "0"; just a blank or missing argument allows
    // anonymous use again.
    bool deny = !ValueText(ArgumentValue(Args(), "DenyAnonymous")).empty();
    HCollection* users = AsCollection(System().GetUserList());
    // With no users there would be nobody left who could log in, so denying is refused before the
    // setting changes. Allowing needs no such test.
    if (deny && (users == nullptr || users->IsEmpty())) throw HServerException(HErrorCode::kDenyAnonymousWithoutUsers);
    SystemSettings()->SetProperty("DenyAnonymous", deny ? 1 : 0);
    return HValue::Empty();
}

const HValue& HDBCommand::SetLibrarySearchMethod(HArgs&) {
    SystemSettings()->SetProperty("InvalidLibrarySearch", ArgumentValue(Args(), "InvalidLibrarySearch"));
    return HValue::Empty();
}

const HValue& HDBCommand::PersonalAdminMethod(HArgs&) {
    // The row count is kept in the user's own profile, so a login is required before the profile
    // is asked for.
    if (System().GetLoginUser() == nullptr) throw HServerException(HErrorCode::kNotLoggedIn);
    GetUserDBProfile()->SetProperty("Rows", ArgumentValue(Args(), "Rows"));
    return HValue::Empty();
}

// ---- password rules ----

const HValue& HDBCommand::SetPasswordLimitMethod(HArgs&) {
    HDBSystem& system = System();
    HCGIArgs& request = Args();
    const int32_t limit = ArgumentValue(request, "PasswordLimit").AsInt();
    const int32_t notice = ArgumentValue(request, "PasswordLimitNotice").AsInt();
    const HValue& limitValue = ArgumentValue(request, "PasswordLimitValue");
    const HValue& noticeValue = ArgumentValue(request, "PasswordLimitNoticeValue");
    // The numbers must arrive as typed longs, so the text "30" is refused. A value is tested just
    // when its switch is 1, and both tests run before a setting is touched.
    if ((limit == 1 && limitValue.GetType() != kValueLong) || (notice == 1 && noticeValue.GetType() != kValueLong))
        throw HServerException(HErrorCode::kInputInvalid);
    HObject* settings = SystemSettings();

    const HValue& length = ArgumentValue(request, "PasswordLimitLength");
    // The comparison is made on the texts, and an unchanged length is neither stored nor logged.
    if (ValueText(length) != ValueText(settings->GetProperty("PasswordLimitLength"))) {
        settings->SetProperty("PasswordLimitLength", length);
        system.WriteSystemLog(kSyslogPasswordLength)->SetProperty("PasswordLimitLength", length);
    }

    // Unlike the length, the expiry rule is stored without comparing, so saving the form unchanged
    // also restarts the password ages below.
    settings->SetProperty("PasswordLimit", ArgumentValue(request, "PasswordLimit"));
    settings->SetProperty("PasswordLimitValue", limitValue);
    if (!system.IsOmbrelConnected()) {
        // Every password's age starts again under the new rule.
        HValue now;
        now.SetDateTime(system.GetRequestDateTime());
        HCollection* users = AsCollection(system.GetUserList());
        // Without a user list the iterator is null and the loop does not run.
        for (HIterator* it = users != nullptr ? users->GetIterator() : nullptr; it != nullptr && it->HasMore();)
            if (HObject* user = it->Next()) user->SetProperty("PasswordChangeDate", now);
    }
    HDBAdmin& admin = system.GetDBAdmin();
    admin.Load();
    admin.Save(true);
    HObject* expiry = system.WriteSystemLog(kSyslogPasswordExpiry);
    // The entry is written on each successful pass to this point; one without "PasswordLimit"
    // records that the limit was not switched on.
    if (limit == 1) expiry->SetProperty("PasswordLimit", limitValue);

    // The stored notice is read before it is overwritten, and the days matter just while the
    // notice is on. Stored 1 with 7 days against a form with 1 and 7 returns here without a log
    // entry; 1 with 14 is stored and logged. Off before and off now counts as unchanged whatever
    // the days.
    const bool noticeUnchanged = settings->GetProperty("PasswordLimitNotice").AsInt() == notice &&
                                 (notice != 1 || settings->GetProperty("PasswordLimitNoticeValue").AsInt() == noticeValue.AsInt());
    if (noticeUnchanged) return HValue::Empty();
    settings->SetProperty("PasswordLimitNotice", ArgumentValue(request, "PasswordLimitNotice"));
    settings->SetProperty("PasswordLimitNoticeValue", noticeValue);
    HObject* noticeEntry = system.WriteSystemLog(kSyslogExpiryNotice);
    if (notice == 1) noticeEntry->SetProperty("PasswordLimitNotice", noticeValue);
    return HValue::Empty();
}

const HValue& HDBCommand::ChangeAdminPasswordLimitMethod(HArgs&) {
    System().ChangeAdminPassword();
    // The session's text is cleared after the change, so a change that raises leaves it in place.
    ClearSessionText("AdminPasswordLimit");
    return HValue::Empty();
}

// ---- the extra URL schemes of links ----

HObject* HDBCommand::ExtraWhiteList() {
    return GetChildObject(SystemSettings(), "ExtraWhiteList", kKindCollection, "List");
}

const HValue& HDBCommand::WhiteListAddMethod(HArgs&) {
    HCGIArgs& request = Args();
    HString name(ValueText(ArgumentValue(request, "Name")).c_str());
    // Trimming comes before the empty test, so a name of blanks alone is refused as empty.
    name.Trim();
    if (name.IsEmpty()) throw HServerException(HErrorCode::kNameEmpty);
    if (!IsUrlScheme(name.GetText())) throw HServerException(HErrorCode::kInputInvalid);
    for (const char* scheme : kBuiltInSchemes)
        if (name.CompareNoCase(scheme) == 0) throw HServerException(HErrorCode::kUrlSchemeAllowedAlready);
    HObject* list = ExtraWhiteList();
    HCollection* entries = AsCollection(list);
    for (HIterator* it = entries->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* entry = it->Next();
        // Entries are compared without case too, which keeps two spellings of one scheme out of
        // the list.
        if (entry != nullptr && name.CompareNoCase(entry->GetProperty("Name").AsString()) == 0)
            throw HServerException(HErrorCode::kUrlSchemeAllowedAlready);
    }
    const HValue& desc = ArgumentValue(request, "Desc");
    // The description is checked before the entry is created, so a refused text leaves no
    // half-filled entry behind.
    CheckWholeText(desc.IsEmpty() ? nullptr : desc.AsString(), true);
    HObject* entry = CreateObjectOfClass("Object", list);
    if (!entries->Add(entry)) throw HServerException(HErrorCode::kObjectNotCreated);
    entry->SetProperty("Name", name);
    entry->SetProperty("Desc", desc);
    // The id is read after the entry has joined the list; it is the "ID" that the modify and
    // delete methods take.
    return m_answer(static_cast<int32_t>(entry->GetID()));
}

const HValue& HDBCommand::WhiteListModifyMethod(HArgs&) {
    HCGIArgs& request = Args();
    int32_t id = ArgumentValue(request, "ID").AsInt();
    const HValue& desc = ArgumentValue(request, "Desc");
    CheckWholeText(desc.IsEmpty() ? nullptr : desc.AsString(), true);
    // Just the description can be changed here. Another scheme name takes a delete and an add,
    // which brings the duplicate checks with it.
    if (id > 0) GetListItemById(ExtraWhiteList(), id, 0)->SetProperty("Desc", desc);
    return HValue::Empty();
}

const HValue& HDBCommand::WhiteListDeleteMethod(HArgs&) {
    int32_t id = ArgumentValue(Args(), "ID").AsInt();
    if (id > 0) AsCollection(ExtraWhiteList())->RemoveByID(id);
    return HValue::Empty();
}

// ---- support contacts ----

const HValue& HDBCommand::SupportUserMethod(HArgs&) {
    HDBSystem& system = System();
    HVector* chosen = AsVector(GetChildObject(MainRootChild("Support"), "UIDs", kKindVector, "Items"));
    // The list is rebuilt from the request, so contacts missing from the form drop out.
    chosen->RemoveAll();
    HCollection* users = AsCollection(system.GetUserList());
    HCGIArgs& request = Args();
    for (size_t i = 0; i < request.GetCount(); ++i) {
        HProperty& argument = request.GetAt(i);
        int32_t id = NumberedArgument(argument);
        // Here the value is read as a number, so "0" means not chosen, whereas
        // SetAdministratorMethod takes any text that is not blank. Ids that are not in the user
        // list are skipped.
        if (id <= 0 || argument.GetValue().AsInt() == 0 || users == nullptr || !users->ContainsID(id)) continue;
        // At most two contacts fit. With ids 4, 9 and 12 the count is 2 when 12 is reached, and 2
        // > 1 raises.
        if (chosen->GetCount() > 1) throw HServerException(HErrorCode::kSupportUserLimit);
        // Argument names "7" and "07" both give id 7, which is stored once.
        if (!chosen->Contains(LongValueOf(id))) chosen->Add(LongValueOf(id));
    }
    return HValue::Empty();
}

const HValue& HDBCommand::SupportInfoMethod(HArgs&) {
    HCGIArgs& request = Args();
    std::string name = TrimSpaces(ValueText(ArgumentValue(request, "Name")));
    if (name.empty()) throw HServerException(HErrorCode::kNameEmpty);
    HObject* support = MainRootChild("Support");
    support->SetProperty("Name", SettingText(name));
    support->SetProperty("Yomi", ArgumentValue(request, "Yomi"));
    HObject* hidden = GetChildObject(support, "Hidden", kKindTarget, "Object");
    // These values keep their argument names in the "Hidden" child; the version below is the
    // exception, arriving as "Ver" and stored as "Version".
    for (const char* key : {"ServerOS", "WebServer", "DocumentRoot", "Dir", "UserCount", "VolumeCount"})
        hidden->SetProperty(key, ArgumentValue(request, key));
    hidden->SetProperty("Version", ArgumentValue(request, "Ver"));
    return HValue::Empty();
}

// ---- the logs ----

const HValue& HDBCommand::DeleteLogMethod(HArgs& args) {
    // The date is read first, so an invalid one raises before the log store is switched to
    // writing.
    HDate date = DateArguments(args);
    HDBSystem& system = System();
    // Write mode is set before the root is fetched because the pruning changes what that root
    // holds.
    system.GetDataStores().SetSyslogWriteMode(true);
    HObject* root = system.GetDataStores().GetSyslogRoot();
    if (root == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
    PruneSystemLog(root, date, {system.GetRequestTime(), system.GetLoginUser()});
    return HValue::Empty();
}

const HValue& HDBCommand::DeleteLibraryLogMethod(HArgs& args) {
    HDate date = DateArguments(args);
    HDBLibraryLogFiles::Require().DeleteLogFilesThrough(date);
    return HValue::Empty();
}

const HValue& HDBCommand::CheckDeleteLibraryLogMethod(HArgs& args) {
    HDate date = DateArguments(args);
    // The comparison is strict and uses the request's date: yesterday gives 1, today and later
    // days give 0.
    return m_answer(date.Compare(System().GetRequestDateTime().date) < 0 ? 1 : 0);
}

// ---- the maintenance window ----

void HDBCommand::SaveMaintenanceWindow(HMaintenanceWindow& window) {
    HDBSystem& system = System();
    // The key is a secret that lets its holder through the window: a fresh draft key, whose
    // number comes from the operating system's random source.
    window.key = DraftKey(system.GetDrafts().GetDraftContext(), nullptr).GetKeyText();
    // The window is saved before the cookie is set, so a window refused by raising sends no
    // cookie. A new key is made on each save, so a cookie from an earlier window holds a different
    // key.
    system.GetMaintenance().Save(window);
    Request().GetCookies().SetCookie("maint", window.key,
                                     static_cast<int32_t>(system.GetRequestTime() + kMaintenanceCookieSeconds),
                                     nullptr, nullptr, true);
}

const HValue& HDBCommand::SetMaintenanceTimeMethod(HArgs&) {
    HCGIArgs& request = Args();
    // Clamping comes before the cast to eight bits because a large number could wrap to a
    // believable one: 265 would become hour 9, but is held at 127 and stays out of range.
    auto part = [&](const char* name) { return static_cast<int8_t>(std::clamp(ArgumentValue(request, name).AsInt(), -1, 127)); };
    HMaintenanceWindow window;
    window.start = HTime{part("SetHour"), part("SetMinute"), 0, 0};
    window.end = HTime{part("EndHour"), part("EndMinute"), 0, 0};
    // The presence of "Cancel" decides, whatever its value. The times read above are then not
    // used, and the browser's key goes together with the window.
    if (request.FindByName("Cancel") != nullptr) {
        System().GetMaintenance().Cancel();
        Request().GetCookies().DeleteCookie("maint", nullptr, nullptr);
        return HValue::Empty();
    }
    window.message = ValueText(ArgumentValue(request, "Text"));
    SaveMaintenanceWindow(window);
    return HValue::Empty();
}

const HValue& HDBCommand::SetMaintenanceMinuteMethod(HArgs& args) {
    int32_t minutes = args.GetAt(0).AsInt();
    if (minutes <= 0) throw HServerException(HErrorCode::kTimeWindowInvalid);
    HMaintenanceWindow window;
    window.start = System().GetRequestDateTime().time;
    // Start minute and length are added in 64 bits, so the largest argument cannot overflow. From
    // 22:50, 30 minutes give total 80, hour 22 + 1 = 23 and minute 20; 90 minutes give total 140
    // and hour 24.
    int64_t total = int64_t{window.start.minute} + minutes;
    // The end hour is not taken modulo 24: a window past midnight is refused as an invalid end.
    int64_t hour = std::min<int64_t>(window.start.hour + total / 60, 127);
    window.end = HTime{static_cast<int8_t>(hour), static_cast<int8_t>(total % 60), 0, 0};
    SaveMaintenanceWindow(window);
    return HValue::Empty();
}

const HValue& HDBCommand::InitMaintenanceTimeMethod(HArgs&) {
    HMaintenanceWindow window = System().GetMaintenance().GetWindow();
    HCGIArgs& request = Args();
    // The saved window is written into the request's arguments for the form to read back. Unless
    // both times are set, the four time arguments stay as they came, while the text below is
    // replaced in either case.
    if (IsTimeSet(window.start) && IsTimeSet(window.end)) {
        SetArgumentValue(request, "SetHour", LongValueOf(window.start.hour));
        SetArgumentValue(request, "SetMinute", LongValueOf(window.start.minute));
        SetArgumentValue(request, "EndHour", LongValueOf(window.end.hour));
        SetArgumentValue(request, "EndMinute", LongValueOf(window.end.minute));
    }
    SetArgumentValue(request, "Text", SettingText(window.message));
    return HValue::Empty();
}

const HValue& HDBCommand::IsMaintenanceSettingUserMethod(HArgs&) {
    HServer* server = System().m_server;
    // Without a server object the answer is empty, the same as for a browser that lacks the key.
    return m_answer.TrueOrEmpty(server != nullptr && server->HasMaintenanceKey());
}

const HValue& HDBCommand::IsMaintainingMethod(HArgs&) {
    HDBSystem& system = System();
    return m_answer.TrueOrEmpty(system.GetMaintenance().IsInMaintenanceTime(system.GetRequestDateTime()));
}

const HValue& HDBCommand::CheckLastMaintenanceTimeMethod(HArgs& args) {
    int32_t minutes = args.GetAt(0).AsInt();
    HDBSystem& system = System();
    HTime end = system.GetMaintenance().GetWindow().end;
    const HTime& now = system.GetRequestDateTime().time;
    // Both sides are minutes since midnight, and reaching the end exactly still fits. At 21:40
    // with the end at 22:00, 15 minutes give 1300 + 15 = 1315 <= 1320 and answer 1; 30 minutes
    // give 1330 and answer 0. An unset end or a length of 0 or less also answers 0.
    bool inside = minutes > 0 && IsTimeSet(end) &&
                  int64_t{now.hour} * 60 + now.minute + minutes <= int64_t{end.hour} * 60 + end.minute;
    return m_answer(inside ? 1 : 0);
}
