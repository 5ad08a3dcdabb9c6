// Records of a library: the stored record class, numbers, hidden values, the checks of typed
// moments and time-span parts, numbering, attachment paths and record URLs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/index_map.h"
#include "model/record_lock.h"
#include "objstore/btree_maps.h"
#include "objstore/class_registry.h"
#include "objstore/record.h"
#include "tktools/cfxstring.h"
#include "tktools/value.h"

class HDBField;

// The record's edit lock and its template names come from HDBLockableRecord (record_lock.h).
class HDBRecord : public HDBLockableRecord {
public:
    static constexpr const char* kClassTag = "DBRecord";
    explicit HDBRecord(HDatabase* store) : HDBLockableRecord(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBRecord() override = default;
};

// The Inner's "Records": record number to record. Its cursor is the library's row set.
class HDBRecords : public HDWordMap {
public:
    static constexpr const char* kClassTag = "DBRecords";
    explicit HDBRecords(HDatabase* store) : HDWordMap(store), m_rowSet(this) {}
    const char* GetClassTag() override { return kClassTag; }
    HObject* GetCursor() override { return &m_rowSet; }

protected:
    ~HDBRecords() override = default;

    HDBRowSet m_rowSet;
};

// A creator's own record-number list: the records are linked back, not owned.
class HDBRecordsRelation : public HRelationMap<HDBRecords> {
public:
    static constexpr const char* kClassTag = "RecordsRelation";
    explicit HDBRecordsRelation(HDatabase* store) : HRelationMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBRecordsRelation() override = default;
};

struct HDBRecordRegistrars {
    HObjectRegister<HDBRecord> record;
    HObjectRegister<HDBRecords> records;
    HObjectRegister<HDBRecordsRelation> recordsRelation;
    // A creator's map of copies under "CreatorIndex".
    HObjectRegister<HUniqueStringMap> creatorCopies;
};

inline constexpr int32_t kMaxRecordNumber = 999999999;

// The record under the number in the Inner's "Records" map; null when there is no map or no
// such record. Never creates the map.
HObject* GetRecord(HObject* inner, int32_t number);
// A new "DBRecord" filed in the map under the requested number (0: "LastNumber" + 1) with its
// "RNumber" set; "LastNumber" is raised to the number when that is larger. Raises kRecordNumberLimit
// for a number above 999999999 (a negative requested number included), kInvalidArgument when
// "LastNumber" is negative, the new object is not a record or the map refuses it.
HRecord* CreateRecord(HObject* inner, HObject* records, int32_t number);

// CreateRecord with the Inner's "Records", made as "DBRecords" when missing.
HRecord* CreateRecordInDatabase(HObject* inner, int32_t number);
// Stamps "MTime" with the request time and "MID"/"Modifier" with the logged-in user (both
// removed for a guest), and moves the record in "WhatsNew" (made when missing) from its former
// time. Answers the former "MTime" (empty for a new record).
HValue TouchRecord(HObject* inner, HObject* record, bool isNew);
// Gives the record to the user (0: nobody): "UID" and "Creater" from the user of "Users"
// (kObjectMissing when there is none), the creator copies moved, the Inner's "MTime" stamped.
// From nobody to nobody only "Creater" is removed.
void SetRecordCreator(HObject* inner, HObject* record, int32_t uid);
// SetRecordCreator on the record of the library's number; kObjectMissing without the record.
void ChangeRecordCreator(int32_t library, int32_t record, int32_t uid);
// The user of that name, or nobody with "Creater" set to the name.
void SetRecordCreatorByName(HObject* inner, HObject* record, const char* name);

// The value under fid in "Hidden1"; the empty value when there is no sub-record.
const HValue& GetHiddenValue(HObject* record, int32_t fid);
// Stores it, making "Hidden1" (class "Record") when missing.
void SetHiddenValue(HObject* record, int32_t fid, const HValue& value);
// 0 when there is no sub-record, else 1 (the value removed).
int32_t RemoveHiddenValue(HObject* record, int32_t fid);

// The units of a time-span input, largest first: the field setting that enables the unit (on
// when it reads as a nonzero integer), the argument's suffix and the unit in seconds.
struct HTimeSpanUnit {
    const char* setting;
    const char* suffix;
    int32_t seconds;
};
extern const HTimeSpanUnit kTimeSpanUnits[4];
// Adds a unit's part to total (0 to a long's maximum). The part is a text of digits of any
// length; anything else, or a total beyond a long, raises kTimeSpanPartInvalid (total unchanged).
void AddTimeSpanPart(int32_t& total, const char* text, int32_t unitSeconds);

// 0 for a valid value of the type, 1 for one of the type with no part set; otherwise, and for
// another type, raises kInvalidDate, kInvalidTime or kInvalidDateTime.
int32_t CheckDateValue(const HValue& value);
int32_t CheckTimeValue(const HValue& value);
int32_t CheckDateTimeValue(const HValue& value);

// The field's "NextNumber" formatted with "Prefix", "Suffix" and "ZeroSuppress" becomes the
// record's value, the number its hidden value; "NextNumber" is raised by one. Raises
// kNextNumberLimit above 999999999.
void AssignNextNumber(HObject* record, HDBField* field);

// "<program dir>tva/file/DB/<library>/<fid>/<record>".
void BuildAttachmentPath(HString& out, int32_t library, int32_t record, int32_t fid);
// Appends "DB" and the three numbers as path components.
void AppendAttachmentPath(std::vector<std::string>& components, int32_t library, int32_t fid, int32_t record);
// The attachment path of the record's field fid, the library being the one whose open store
// holds the record (kObjectMissing when none does).
std::string RecordAttachmentPath(HObject* record, int32_t fid);
// Whether the record's attachment of field fid is a file (a folder is none), the library being
// the one whose open store holds the record (kObjectMissing when none does).
bool AttachmentExists(HObject* record, int32_t fid);
// Queues for the request's commit a copy (not a move) of the source record's attachment of
// field fid to the target record's attachment path; each library is the one whose open store
// holds the record (kObjectMissing when none does). The queue's checks raise as it states.
void QueueAttachmentCopy(HObject* target, HObject* source, int32_t fid);
// The same from the source's field sourceFid to the target's field targetFid (a copy between
// libraries pairs fields of different ids).
void QueueAttachmentCopy(HObject* target, int32_t targetFid, HObject* source, int32_t sourceFid);

// The record page's and the library page's address; the empty text when the base URL cannot be
// formed. Both go through ApplyMailNotifyURL.
void BuildRecordURL(int32_t library, int32_t record, HString& out);
void BuildDatabaseURL(int32_t library, HString& out);
// With "DB" → "MailNotifyURL" in force ("NotifyURL" nonzero), the address's base becomes its
// "NotifyURLString" without one final '?', followed by the address from its first '?' on.
void ApplyMailNotifyURL(HString& url);
