// Lookup fields: which field types may show values of which related field types, copying one
// value from a related record, linking a field to a relation, and the re-lookup that refreshes
// the lookup fields of many records page by page.
// Direction: the re-lookup tells the notifier (notification.h) and the operation log
// (library_log.h), both installed by app/; it raises kNotWired before changing anything when
// either is missing. Calculated fields that depend on a looked-up Number, Date, Time, DateTime
// or TimeSpan are recomputed through the calculators (kNotWired without them).
#pragma once

#include <array>
#include <cstdint>

#include "model/field_types.h"

class HObject;
class HDBField;

namespace lookup_detail {
constexpr uint32_t Bit(FieldType t) { return 1u << static_cast<int32_t>(t); }
using T = FieldType;
inline constexpr uint32_t kAll = (1u << kFieldTypeCount) - 1;
inline constexpr uint32_t kAddresses = Bit(T::kString) | Bit(T::kURL) | Bit(T::kRadio) | Bit(T::kSelect) | Bit(T::kImage);
inline constexpr std::array<uint32_t, kFieldTypeCount> kLookupSources = {
    kAll & ~(Bit(T::kText) | Bit(T::kBoolean) | Bit(T::kFile) | Bit(T::kRelation)),  // String
    kAll & ~(Bit(T::kBoolean) | Bit(T::kFile) | Bit(T::kRelation)),                  // Text
    Bit(T::kString) | Bit(T::kNumber) | Bit(T::kCalc),                               // Number
    kAddresses,                                                                      // URL
    Bit(T::kBoolean),                                                                // Boolean
    0, 0, 0,                                                                         // Radio, Select, User
    Bit(T::kDate), Bit(T::kTime), Bit(T::kDateTime),                                 // Date, Time, DateTime
    0,                                                                               // File
    kAddresses,                                                                      // Image
    0, 0,                                                                            // Calc, Numbering
    Bit(T::kTimeSpan),                                                               // TimeSpan
    0,                                                                               // TimeCalc
    kAll & ~Bit(T::kRelation),                                                       // Relation
};
}  // namespace lookup_detail

// Whether a field of type lookup may take its value from a related field of type source.
constexpr bool LookupTypeCompatible(FieldType lookup, FieldType source) {
    const int32_t l = static_cast<int32_t>(lookup);
    const int32_t s = static_cast<int32_t>(source);
    if (l < 0 || l >= kFieldTypeCount || s < 0 || s >= kFieldTypeCount) return false;
    return (lookup_detail::kLookupSources[static_cast<size_t>(l)] & (1u << s)) != 0;
}

// With the source keeping aliases ("Alias"): the record's hidden alias of lookup becomes the
// related record's alias of source, or empty without a related record. Otherwise nothing.
void CopyLookupAlias(HObject* record, HDBField& lookup, HObject* related, HDBField& source);
// With both fields keeping rich text ("RichEdit") and a related record: the record's hidden rich
// text of lookup becomes the related record's of source; in every other case it is emptied.
void CopyLookupRichEdit(HObject* record, HDBField& lookup, HObject* related, HDBField& source);
// The related record's value of source, converted for lookup's type, becomes the record's value
// of lookup (numbers rounded for source, dates and times as source shows them); aliases and
// rich text travel along. related must not be null.
void CopyLookupValue(HObject* record, HDBField& lookup, HObject* related, HDBField& source);
// Empties the record's value of lookup for a record without a related record; its rich text
// (Text) and alias (URL, when source keeps aliases) go too. source may be null.
void ClearLookupValue(HObject* record, HDBField& lookup, HDBField* source);

// Links the field to the relation ("LookupRelation" ↔ the relation's "LookupFields").
void LinkFieldToRelation(HObject* relation, HDBField& field);
// On: "RFID" stored, the relation relationId of the library's "FieldRelations" must exist
// (kObjectMissing), the field rfid of its related library must exist (kLookupSourceMissing,
// 13833) and be of a type LookupTypeCompatible accepts (kLookupSourceType, 13832); then linked.
// Off: "RFID" and the link removed.
void SetFieldLookupState(HDBField& field, bool on, int32_t library, int32_t relationId, int32_t rfid);
// SetFieldLookupState(on) for the field fid of the library; kObjectMissing without the field.
void SetFieldLookup(int32_t library, int32_t fid, int32_t relationId, int32_t rfid);

// Which records a re-lookup handles.
enum class ReLookupMode : int32_t { kAll = 0, kSearchText = 1, kSearchDraft = 2, kQuery = 3 };

struct HDBReLookupResult {
    int32_t records = 0;  // records handled (each touched, changed or not)
    int32_t commits = 0;  // intermediate commits between pages of 1000 records
};

// Re-looks up the lookup fields of relationId over the records the mode picks (the holder is
// the search text in mode 1, the draft key in mode 2; queryId names the stored query in mode 3)
// that the user may write (all, or only his own under creator rights).
// Refused before anything changes: kObjectMissing for a missing relation or related key field,
// and in mode 3 for a library without "Queries" or a queryId naming no stored query; kNotWired
// without the notifier or the log. The related key field is made searchable first (which
// writes the related library; kStoreCommitFailed when the request holds it read-only).
// Pages of 1000 records are committed one by one, so a failure part-way keeps the pages before.
// A selection that a field's index answers walks only the records it names (HRecordSelection::Walk).
// Nothing is changed, stamped, sent or logged for a relation that is not accessible, a relation
// without lookup fields, or no picked record; otherwise the library is stamped, the re-lookup
// notification sent and the log line of the end written (with the query id, else the holder's
// text, and the records looked up in all, each once; a run that finds no record where a stopped
// one had some writes that line alone), after a line without the count written just before the
// first page is committed. The same re-lookup sent after one stopped part way looks up every
// selected record again, those the stopped one did too.
// A lookup field the user may not write, and Relation fields, are passed over; an unreadable
// or missing source field leaves the value as it is while a related record exists.
// runKey (when given) is the confirming form's one-time key: the form posted again once its
// re-lookup ended changes, sends and logs nothing and answers the records that one handled. A
// stopped re-lookup is found again by what it was asked for (the relation, the search text, the
// search's conditions, the query) and the reach of the user who sends it.
HDBReLookupResult ReLookupRelation(int32_t library, int32_t relationId, ReLookupMode mode, const char* holder,
                                   int32_t queryId, const char* runKey = nullptr);
