// Records: creation and numbers, hidden values, moment and span checks, numbering, paths and URLs.
#include "model/records.h"

#include <cstring>
#include <limits>

#include "model/application_classes.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/system_users.h"
#include "objstore/database.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "tktools/cfxfile.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"

// Creates and finds the records of a library and keeps the values stored beside their fields. A
// new record takes its number from the content root's "LastNumber" or from the caller, and that
// number later keys the map lookup, the attachment path and the page URL. Changes of time or
// creator go through the index helpers with the former key, so the old value is read before it is
// overwritten. The check functions raise on bad input and tell an unset value from a valid one,
// and the path and URL builders need the library services to be installed.
HObject* GetRecord(HObject* inner, int32_t number) {
    HCalendar* records = AsDWordMap(inner->GetObject("Records"));
    return records != nullptr ? records->Get(LongValue(number)) : nullptr;
}

// Number 0 takes the next free number; any other number is used as given. With "LastNumber" 7, 0
// yields 8, 12 yields 12 and raises the mark to 12, and 5 yields 5 and leaves the mark at 7.
HRecord* CreateRecord(HObject* inner, HObject* records, int32_t number) {
    HCalendar* map = AsDWordMap(records);
    HPersist* stored = AsPersist(records);
    if (map == nullptr || stored == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    HPersist* created = CreateApplicationObject(stored->GetDatabase(), HDBRecord::kClassTag);
    HRecord* record = AsRecord(created);
    if (record == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    const int32_t last = inner->GetProperty("LastNumber").AsInt();
    if (last < 0) throw HServerException(HErrorCode::kInvalidArgument);
    int32_t next = number;
    if (number != 0) {
        // Compared unsigned, so that a negative number is refused as well.
        if (static_cast<uint32_t>(number) > static_cast<uint32_t>(kMaxRecordNumber))
            throw HServerException(HErrorCode::kRecordNumberLimit);
        // The mark only rises here, so filling in a lower number cannot make a later automatic
        // number repeat a higher one.
        if (number > last) inner->SetProperty("LastNumber", LongValue(number));
    } else {
        // Tested before the addition, so the last number handed out is kMaxRecordNumber itself.
        if (last > kMaxRecordNumber - 1) throw HServerException(HErrorCode::kRecordNumberLimit);
        next = last + 1;
        inner->SetProperty("LastNumber", LongValue(next));
    }
    // A refused insertion raises, so the record gets its "RNumber" only once it stands in the map
    // under that key.
    if (!map->Add(LongValue(next), record)) throw HServerException(HErrorCode::kInvalidArgument);
    record->SetProperty("RNumber", LongValue(next));
    return record;
}

HRecord* CreateRecordInDatabase(HObject* inner, int32_t number) {
    return CreateRecord(inner, GetOrCreateChild(inner, "Records", HDBRecords::kClassTag), number);
}

// Answers the "MTime" from before the change, empty for a new record, so that a caller can still
// find entries keyed by the old time.
HValue TouchRecord(HObject* inner, HObject* record, bool isNew) {
    HValue former;
    if (!isNew) former = record->GetProperty("MTime");
    StampMTime(record);
    StampUser(record, "MID", "Modifier");
    HObject* whatsNew = GetOrCreateChild(inner, "WhatsNew", HDBIndexMap::kClassTag);
    // Needs both times: the former one names the entry to replace, the new one is read back after
    // StampMTime has set it.
    UpdateWhatsNewIndex(inner, whatsNew, record, former, record->GetProperty("MTime"));
    return former;
}

// Uid 0 takes the creator away. The former uid is kept in a local because "UID" is already
// overwritten when the record is moved between the creators' indexes.
void SetRecordCreator(HObject* inner, HObject* record, int32_t uid) {
    const int32_t former = record->GetProperty("UID").AsInt();
    // There was no creator and none is set: only a leftover name is dropped, and neither the
    // indexes nor the library's time change.
    if (former == 0 && uid == 0) {
        record->RemoveProperty("Creater");
        return;
    }
    // The record's own time is not stamped here, so this key stays the one it has; a record
    // without "MTime" falls back on its creation time.
    HValue timeKey = record->GetProperty("MTime");
    if (timeKey.IsEmpty()) timeKey = record->GetProperty("CTime");
    if (uid != 0) {
        HObject* user = HDBUserTable::FindUserById(uid);
        // Raised before the record is changed, so an unknown uid leaves the old creator in place.
        if (user == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        StampUser(record, "UID", "Creater", user);
    } else {
        record->RemoveProperty("UID");
        record->RemoveProperty("Creater");
    }
    MoveRecordToCreator(inner, record, former, timeKey);
    StampMTime(inner);
}

void ChangeRecordCreator(int32_t library, int32_t record, int32_t uid) {
    HObject* inner = GetDatabaseInner(library, false);
    HObject* target = GetRecord(inner, record);
    if (target == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    SetRecordCreator(inner, target, uid);
}

void SetRecordCreatorByName(HObject* inner, HObject* record, const char* name) {
    HObject* user = HDBUserTable::FindUser(name);
    SetRecordCreator(inner, record, user != nullptr ? static_cast<int32_t>(user->GetID()) : 0);
    // Must follow SetRecordCreator, which removes "Creater" for uid 0. A name without a user is
    // thus kept as plain text with no uid behind it.
    if (user == nullptr) record->SetProperty("Creater", name);
}

// Without a "Hidden1" child the shared empty value is answered; reading never creates the child,
// while SetHiddenValue does.
const HValue& GetHiddenValue(HObject* record, int32_t fid) {
    HRecord* hidden = AsRecord(GetChildOfClass(record, "Hidden1", HRecord::kClassTag));
    return hidden != nullptr ? hidden->GetValue(fid) : HValue::Empty();
}

void SetHiddenValue(HObject* record, int32_t fid, const HValue& value) {
    HRecord* hidden = AsRecord(GetOrCreateChild(record, "Hidden1", HRecord::kClassTag));
    if (hidden == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    hidden->SetValue(fid, value);
}

// The answer 1 means that "Hidden1" exists, not that it held a value for this field.
int32_t RemoveHiddenValue(HObject* record, int32_t fid) {
    HRecord* hidden = AsRecord(GetChildOfClass(record, "Hidden1", HRecord::kClassTag));
    if (hidden == nullptr) return 0;
    hidden->RemoveValue(fid);
    return 1;
}

namespace {

// Every part must be unset; a half-filled date does not count as unset and goes on to the validity
// check.
bool IsUnsetDate(const HDate& d) { return d.year == HDate::kNoYear && d.month == -1 && d.day == -1; }
bool IsUnsetTime(const HTime& t) { return t.hour == -1 && t.minute == -1 && t.second == -1 && t.hundredths == -1; }

}  // namespace

// Answers 1 for an unset date and 0 for a valid one. Another value type raises instead of being
// converted.
int32_t CheckDateValue(const HValue& value) {
    if (value.GetType() != kValueDate) throw HServerException(HErrorCode::kInvalidDate);
    const HDate d = value.AsDate();
    if (IsUnsetDate(d)) return 1;
    if (!d.IsValidDate()) throw HServerException(HErrorCode::kInvalidDate);
    return 0;
}

int32_t CheckTimeValue(const HValue& value) {
    if (value.GetType() != kValueTime) throw HServerException(HErrorCode::kInvalidTime);
    const HTime t = value.AsTime();
    if (IsUnsetTime(t)) return 1;
    if (!t.IsValid()) throw HServerException(HErrorCode::kInvalidTime);
    return 0;
}

int32_t CheckDateTimeValue(const HValue& value) {
    if (value.GetType() != kValueDateTime) throw HServerException(HErrorCode::kInvalidDateTime);
    const HDateTime dt = value.AsDateTime();
    // Both halves must be unset. A date without a time goes on to IsValid, which decides.
    if (IsUnsetDate(dt.date) && IsUnsetTime(dt.time)) return 1;
    if (!dt.IsValid()) throw HServerException(HErrorCode::kInvalidDateTime);
    return 0;
}

// Runs from the largest unit to the smallest; the number is the unit's length in seconds, so 2
// hours and 30 minutes make 2 * 3600 + 30 * 60 = 9000.
const HTimeSpanUnit kTimeSpanUnits[4] = {
    {"UnitDay", "_Day", 86400}, {"UnitHour", "_Hour", 3600}, {"UnitMinute", "_Minute", 60}, {"UnitSecond", "_Second", 1}};

// Adds one part of a span to total, which stays unchanged when the part is refused. From a total
// of 0, 24855 days give 2147472000 and fit; 24856 days give 2147558400 and raise.
void AddTimeSpanPart(int32_t& total, const char* text, int32_t unitSeconds) {
    if (!IsDigits(text)) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
    // Any number of digits may come: a part or a total beyond a long is refused, not wrapped.
    const int64_t limit = std::numeric_limits<int32_t>::max();
    int64_t part = 0;
    for (const char* p = text; *p; ++p) {
        part = part * 10 + (*p - '0');
        // Checked at each digit, so part never grows far enough to overflow 64 bits, however long
        // the text is.
        if (part > limit) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
    }
    const int64_t sum = total + part * unitSeconds;
    if (sum > limit) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
    total = static_cast<int32_t>(sum);
}

// Stores the shown text as the field's value and the bare number as its hidden value, then
// advances the counter. With prefix "A-", number 42 and no suffix, the text is "A-42", or
// "A-00042" when "ZeroSuppress" is 5.
void AssignNextNumber(HObject* record, HDBField* field) {
    const int32_t n = field->GetProperty("NextNumber").AsInt();
    // The unsigned comparison refuses a negative counter too. The highest number is still given;
    // the counter then stands one past it and the next call raises.
    if (static_cast<uint32_t>(n) > static_cast<uint32_t>(kMaxRecordNumber))
        throw HServerException(HErrorCode::kNextNumberLimit);
    HString prefix(field->GetProperty("Prefix").AsString());
    HString suffix(field->GetProperty("Suffix").AsString());
    const HValue& zeros = field->GetProperty("ZeroSuppress");
    HString text;
    if (zeros.IsEmpty())
        text.Format("%s%d%s", prefix.GetText(), n, suffix.GetText());
    else
        text.Format("%s%0*d%s", prefix.GetText(), zeros.AsInt(), n, suffix.GetText());
    HValue value;
    value = text;
    AsRecord(record)->SetValue(static_cast<int32_t>(field->GetID()), value);
    SetHiddenValue(record, static_cast<int32_t>(field->GetID()), LongValue(n));
    field->SetProperty("NextNumber", LongValue(n + 1));
}

// The path runs library, field, record, although the record comes before the field in the
// parameters: library 3, record 15, field 101 end in "DB/3/101/15". No separator is put after the
// program directory, so it must bring its own.
void BuildAttachmentPath(HString& out, int32_t library, int32_t record, int32_t fid) {
    const std::string dir = HDBLibraryServices::Require().GetProgramDirectory();
    out.Format("%s%s/DB/%d/%d/%d", dir.c_str(), "tva/file", library, fid, record);
}

// The same tail as in BuildAttachmentPath, as separate components; here the field comes before the
// record in the parameters too.
void AppendAttachmentPath(std::vector<std::string>& components, int32_t library, int32_t fid, int32_t record) {
    components.push_back("DB");
    components.push_back(std::to_string(library));
    components.push_back(std::to_string(fid));
    components.push_back(std::to_string(record));
}

// Built from "RNumber", so the record must already have its number. An object that belongs to no
// library raises.
std::string RecordAttachmentPath(HObject* record, int32_t fid) {
    const int32_t library = GetLibraryOfObject(record);
    if (library == 0) throw HServerException(HErrorCode::kObjectMissing);
    HString path;
    BuildAttachmentPath(path, library, record->GetProperty("RNumber").AsInt(), fid);
    return path.GetText();
}

bool AttachmentExists(HObject* record, int32_t fid) { return FileExists(RecordAttachmentPath(record, fid).c_str()) != 0; }

void QueueAttachmentCopy(HObject* target, HObject* source, int32_t fid) { QueueAttachmentCopy(target, fid, source, fid); }

void QueueAttachmentCopy(HObject* target, int32_t targetFid, HObject* source, int32_t sourceFid) {
    // The queue takes the source first, the reverse of this function's parameters. Both paths are
    // worked out now, not when the copy runs.
    HDBLibraryServices::Require().QueueFileCopy(RecordAttachmentPath(source, sourceFid),
                                                RecordAttachmentPath(target, targetFid));
}

namespace {

// Leaves out empty when no base URL is known, so callers must expect an empty link.
void BuildPageURL(HString& out, const std::string& query) {
    out.Assign("", 0);
    HDBLibraryServices& services = HDBLibraryServices::Require();
    std::string base;
    if (!services.GetBaseURL(base)) return;
    base += services.GetProgramFileName();
    base += query;
    out.Assign(base.c_str(), static_cast<int32_t>(base.size()));
    ApplyMailNotifyURL(out);
}

}  // namespace

void BuildRecordURL(int32_t library, int32_t record, HString& out) {
    BuildPageURL(out, "?page=DBRecord&did=" + std::to_string(library) + "&rid=" + std::to_string(record));
}

void BuildDatabaseURL(int32_t library, HString& out) { BuildPageURL(out, "?page=DBView&did=" + std::to_string(library)); }

// Swaps everything before the first "?" for the configured address and keeps the query. Nothing
// changes unless "NotifyURL" is set to a non-zero value.
void ApplyMailNotifyURL(HString& url) {
    HObject* notify = GetDBRoot()->GetObject("MailNotifyURL");
    if (notify == nullptr || notify->GetProperty("NotifyURL").AsInt() == 0) return;
    std::string base = notify->GetProperty("NotifyURLString").AsString();
    // The query brings its own "?", so one at the end of the configured address would be doubled.
    if (!base.empty() && base.back() == '?') base.pop_back();
    const char* question = std::strchr(url.GetText(), '?');
    if (question != nullptr) base += question;
    url.Assign(base.c_str(), static_cast<int32_t>(base.size()));
}
