// Relations between libraries: a library's "FieldRelations" list, the pairs of key field types
// that may be related, creating and changing relations, the rights a user needs to follow one,
// finding a record's related record, and the page link to related records.
// A relation reaches its related library read-only; whatever must write there (an index rebuild)
// opens it for writing first, and fails with the store's error when the request already holds
// that library read-only.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "model/field_types.h"
#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

class HDBField;

// The content root's child "FieldRelations".
class HDBFieldRelations : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBFieldRelations";
    explicit HDBFieldRelations(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBFieldRelations() override = default;
};

// One relation: "Name", "RDID" (related library), "RFID" (its key field), "FID" (own key field),
// "SearchLookup", "ShowLinkRL", "ShowLinkFL", and the relation "LookupFields" (the lookup fields
// that read through it). The related content root is looked up on each use, never kept: a
// flush of that store would leave a kept pointer dangling.
class HDBFieldRelation : public HTarget {
public:
    static constexpr const char* kClassTag = "DBFieldRelation";
    explicit HDBFieldRelation(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "RelationLib": the related library's entry, null when it cannot be found; then the children.
    HObject* GetObject(const char* name) override;

    // The related content root opened read-only (a store already open keeps its mode); null only
    // when the related library does not exist (501); other failures pass on.
    HObject* GetRelatedInner();
    // The field "RFID" of the related library / "FID" of this library; null when missing.
    HDBField* GetRelatedKeyField();
    HDBField* GetOwnKeyField();
    // 1 when the user may follow the relation: the related library opens and is not this one, the
    // user may read its records (own records counted) and its folder, and both key fields
    // exist and are readable. IsAccessible also requires the entry to have a folder.
    int32_t IsValid();
    int32_t IsAccessible();
    // The lookup fields of this library that read through the relation, in list order.
    std::vector<HDBField*> ListLookupFields();
    // True when the related root is this relation's own library.
    bool RelatesToItself(HObject* relatedInner);

protected:
    ~HDBFieldRelation() override = default;

private:
    int32_t CheckRights(bool needFolder);
};

struct HDBRelationRegistrars {
    HObjectRegister<HDBFieldRelations> relations;
    HObjectRegister<HDBFieldRelation> relation;
};

// Which key types of this library may be related to which key types of the other.
namespace relation_detail {
constexpr uint32_t Bit(FieldType t) { return 1u << static_cast<int32_t>(t); }
using T = FieldType;
inline constexpr uint32_t kTextKeys = Bit(T::kString) | Bit(T::kURL) | Bit(T::kRadio) | Bit(T::kSelect) |
                                      Bit(T::kUser) | Bit(T::kImage) | Bit(T::kNumbering);
inline constexpr uint32_t kAddressKeys = Bit(T::kString) | Bit(T::kURL) | Bit(T::kRadio) | Bit(T::kSelect) |
                                         Bit(T::kImage);
inline constexpr std::array<uint32_t, kFieldTypeCount> kRelationKeys = {
    kTextKeys,                                                               // String
    0,                                                                       // Text
    Bit(T::kNumber) | Bit(T::kCalc),                                         // Number
    kAddressKeys,                                                            // URL
    0,                                                                       // Boolean
    kTextKeys,                                                               // Radio
    kTextKeys,                                                               // Select
    Bit(T::kString) | Bit(T::kRadio) | Bit(T::kSelect) | Bit(T::kUser),     // User
    Bit(T::kDate),                                                           // Date
    Bit(T::kTime),                                                           // Time
    Bit(T::kDateTime),                                                       // DateTime
    0,                                                                       // File
    kAddressKeys,                                                            // Image
    0, 0,                                                                    // Calc, Numbering
    Bit(T::kTimeSpan),                                                       // TimeSpan
    0, 0,                                                                    // TimeCalc, Relation
};
}  // namespace relation_detail

// Whether a key of type own may be related to a key of type related; false outside the types.
constexpr bool RelationKeyTypesCompatible(FieldType own, FieldType related) {
    const int32_t o = static_cast<int32_t>(own);
    const int32_t r = static_cast<int32_t>(related);
    if (o < 0 || o >= kFieldTypeCount || r < 0 || r >= kFieldTypeCount) return false;
    return (relation_detail::kRelationKeys[static_cast<size_t>(o)] & (1u << r)) != 0;
}

// The relation id of the content root's "FieldRelations"; null without the list or the member.
HDBFieldRelation* GetFieldRelationById(HObject* inner, int32_t id);

// Creates a relation and answers its id. The library is stamped first. Raises kNameEmpty for a
// blank name, kRelationNameTaken (13830) for a name in use, kObjectMissing when a key field is
// missing, kRelationKeyTypes (13831) for key types that cannot be related. Then the related key
// field is made searchable (its index built when it keeps none; the creator copies built when
// the related library reads by creator rights and has none), which writes the related library.
int32_t CreateFieldRelation(const char* name, int32_t library, int32_t fid, int32_t relatedLibrary,
                            int32_t relatedFid, int32_t searchLookup, int32_t showLinkRL, int32_t showLinkFL);
// Changes relation id with the same checks (kObjectMissing without the list or the relation);
// the related index is made searchable only when "RDID" or "RFID" changed. Answers the id.
int32_t UpdateFieldRelation(int32_t id, const char* name, int32_t library, int32_t fid, int32_t relatedLibrary,
                            int32_t relatedFid, int32_t searchLookup, int32_t showLinkRL, int32_t showLinkFL);
// Stamps the library and deletes the relation; kObjectMissing without "FieldRelations".
void RemoveFieldRelation(int32_t library, int32_t id);
// Empties "FieldRelations" and removes "RFID" from every field (lookup fields show nothing).
void ClearFieldRelations(HObject* inner);

// IsValid / IsAccessible of the library's relation; kObjectMissing when it does not exist.
// Both open the library for reading (a store the request already holds is used as it is).
int32_t FieldRelationIsValid(int32_t library, int32_t id);
int32_t FieldRelationIsAccessible(int32_t library, int32_t id);

// The relations of the library shown at the placement (0 record lists, 1 the other place) for
// the field: flag set, accessible, "FID" the field's id; list order. out is cleared first. The
// library is opened for reading, and one without "FieldRelations" lists none (nothing is made).
void ListShownRelations(int32_t library, HDBField& field, int32_t placement, std::vector<HDBFieldRelation*>& out);

// The related record of record (of inner's library); null for a relation to its own library,
// missing key fields or no match.
HObject* GetRelatedRecord(HObject* inner, HDBFieldRelation& relation, HObject* record);
// The first record of the related library whose key equals key: through the key field's index,
// else by walking "Records"; a user who reads only by creator rights searches his own copy of
// the index and so finds only his own records. Null when none or not allowed.
HObject* FindRelatedRecord(int32_t relatedLibrary, HObject* relatedInner, HObject* relatedRecords,
                           HDBField& relatedKey, const HValue& key, HDBField& ownKey);
// FindRelatedRecord for many keys: the way to the records (the index, the user's copy of it,
// every record, or none) is chosen once, from the rights and indexes as they are when it is
// made. The objects passed in must outlive it, and the libraries' rights and the key's index
// must not change meanwhile.
class HDBRelatedRecordFinder {
public:
    HDBRelatedRecordFinder(int32_t relatedLibrary, HObject* relatedInner, HObject* relatedRecords, HDBField& relatedKey,
                           HDBField& ownKey);
    HObject* Find(const HValue& key);

private:
    HObject* m_relatedInner;
    HObject* m_relatedRecords;
    HDBField& m_relatedKey;
    HDBField& m_ownKey;
    HObject* m_index = nullptr;
    bool m_byIndex = false;  // the index is searched
    bool m_walk = false;     // else every record is walked
};
// The record that index files under key (an empty key: the first record when its key is empty).
// kObjectMissing when index is not an index map.
HObject* FindRecordByIndex(HObject* relatedInner, HObject* index, const HValue& key, HDBField& keyField);

// The id of the first relation of the library, in its list's order, among the requested ids (the
// page reads them from the arguments "RL<id>"); 0 when none.
int32_t FindRequestedReLookupRelation(int32_t library, const std::set<uint32_t>& requested);

// Makes the related library's key field searchable: its index built when it keeps none, else
// the creator copies when creatorCopies holds and none exists. Opens the related library for
// writing and commits it; kStoreCommitFailed when the request holds it read-only.
void MakeRelatedKeySearchable(int32_t relatedLibrary, int32_t relatedFid, bool creatorCopies);
// Whether MakeRelatedKeySearchable would build nothing (the related library read only);
// kObjectMissing without the related key field.
bool IsRelatedKeySearchable(int32_t relatedLibrary, int32_t relatedFid, bool creatorCopies);
