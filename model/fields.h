// The field definitions of a library: the list "Fields" of its content root, the field object
// with its cached type, and the look-ups and changes that every other part of the library
// model makes on them. The per-type settings themselves are read where they are used.
#pragma once

#include <cstdint>
#include <vector>

#include "model/field_types.h"
#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "tktools/cfxcoll.h"

class HSystem;

// The content root's child "Fields": the library's fields in display order, new ones appended.
// The order matters: a calculated field only uses fields that stand before it.
class HDBFields : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBFields";
    explicit HDBFields(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // The list's reordering (each listed member moved to the end in turn), kept to orders in
    // which every Calc and TimeCalc field stands after the fields it reads: any other order
    // raises kCalcFieldBeforeOperand before anything changes, with the template variables
    // "CalcFieldName" and "OperandFieldName" naming the first such pair while a request runs.
    // An accepted order recomputes, in every record, the calculated fields whose operands it
    // brings before them (and the ones that read those): kNotWired without the calculators, and
    // a library of more than one batch is committed on the way, after which this list and every
    // object of its store are gone. False for an empty order, which changes nothing.
    bool Reorder(const HDWordArray& ids) override;

protected:
    ~HDBFields() override = default;
};

// One field definition. Its identifier in the library's store is the field id ("FID").
class HDBField : public HTarget {
public:
    static constexpr const char* kClassTag = "DBField";
    explicit HDBField(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "Type" goes through the value overload: a new type is stored and cached, the same type
    // is not written again (the field stays unmodified).
    void SetProperty(const char* name, const char* text) override;
    void SetProperty(const char* name, const char* text, int32_t length) override;
    void SetProperty(const char* name, const HBaseString& value) override;
    void SetProperty(const char* name, const HValue& value) override;
    using HTarget::SetProperty;
    void RemoveProperty(const char* name) override;
    // "ChangableTypes": the types this field may change to, rebuilt from "Type" on every call;
    // "LookupField": GetRelatedField.
    HObject* GetObject(const char* name) override;
    // The relation this field looks its value up through ("LookupRelation"); null without one.
    HObject* GetLookupRelation();
    // The field "RFID" of the related library when the lookup relation is valid for the user;
    // else null.
    HDBField* GetRelatedField();
    // Refills the "ChangableTypes" list for the type name.
    void RebuildChangableTypes(const char* typeName) { m_changableTypes.Rebuild(typeName); }

    // The type of the stored "Type", read once; kNone when it is not a type name.
    FieldType GetType();
    // The "Necessary" flag.
    bool IsNecessary();
    // 0 when the field's "Access" rights deny the request's user reading (bit 1) or writing
    // (bit 2), else 1; a field without "Access" allows both.
    int32_t IsReadable();
    int32_t IsWritable();
    // Whether the field keeps a value index: "Sort", else "ValidIndex".
    bool HasIndex();
    // The index operations of the value editors; each does nothing while the field keeps no
    // index, and each keeps the record's creator copy of the field in step. The record belongs
    // to the library whose store holds this field.
    // The record already holds its new value: its entry moves there from oldValue, or is added
    // when no entry is under oldValue. Raises kInvalidArgument when the map refuses it and
    // kObjectMissing when "Index" is missing.
    void UpdateIndexEntry(HObject* record, const HValue& oldValue);
    // Enters a new record under its present value (errors as UpdateIndexEntry).
    void AddIndexEntry(HObject* record);
    // Removes the record's entry under its present value from "Index" when that map exists;
    // the record is passed over when it is not there.
    void RemoveRecordFromIndex(HObject* record);
    // The "Ext" text split at ';', empty pieces dropped, appended to out.
    void GetAllowedExtensions(HStringList& out);
    // Raises HServerException kNotImageFileName (13716) when the allowed list is not empty and
    // the file name's extension (after the last '.' that is no trail byte) is none of its
    // entries, ASCII case ignored; a name without an extension is refused then too.
    void CheckFileExtension(const char* fileName);

protected:
    ~HDBField() override = default;

private:
    // The content root of the store that holds the field; kObjectMissing when there is none.
    HObject* OwningInner();

    FieldType m_type = FieldType::kNone;
    HDBChangableTypes m_changableTypes;
};

// The registrars of the field classes, held by the process wiring for the life of the process.
struct HDBFieldRegistrars {
    HObjectRegister<HDBFields> fields;
    HObjectRegister<HDBField> field;
};

// The field fid of the content root's "Fields"; null when there is no "Fields", no such member,
// or a member of another class.
HDBField* GetFieldById(HObject* inner, int32_t fid);

// Every field of inner's "Fields" in list order; empty without "Fields".
std::vector<HDBField*> ListFields(HObject* inner);

// A new field of the type appended to inner's "Fields" (created as "DBFields" when missing),
// with "Type" set; a necessary field is appended to every form view as well, since no form
// view may lack one. 13702 (kFieldTypeUnknown) for kNone or a position out of range, before
// anything is created; 501/502 when "Fields" is of another kind or cannot be created.
HDBField* CreateField(HObject* inner, FieldType type, bool necessary = false);
// CreateField in the content root of the library number, fetched as "Inner" (501 for no such
// library, 401 when its store cannot be opened).
HDBField* CreateFieldInDatabase(int32_t library, FieldType type, bool necessary = false);

// Stores the trimmed text as the field's "Name". HServerException kNameEmpty (10204) when
// nothing is left, kFieldNameTaken (13717) when another member of fields has exactly that
// name; the field keeps its old name then.
void SetFieldName(HObject* fields, HDBField& field, const char* text);
// Stores "Comment" as given; kTextNotWholeCharacters (10207), nothing stored, for a text
// CheckWholeText refuses as a memo.
void SetFieldComment(HDBField& field, const char* text);

// 1 when the field's "UIDs" holds the user's identifier or that of one of the groups of the
// user's relation "Groups"; 0 for a null user, a field without "UIDs", and no match.
int32_t FieldUIDsContainUser(HDBField& field, HObject* user);
// 1 when an identifier of "UIDs" is a user of the system object's "Users" whose "Name" equals
// name (ASCII case ignored, double-byte characters exactly), or a group of its "Groups" whose
// relation "Users" holds a user of that name. A missing list holds nobody; no system object
// raises HServerException kNotWired.
int32_t FieldUIDsContainUserName(HDBField& field, const char* name);
// Adds the identifier of every user of the system object's "Users" that list lacks: a new User
// field offers everybody until its manager narrows the list. Nothing without a system object.
void AddEveryUserId(HVector& list);
// Removes the "Default" of every URL field of inner whose default address has a scheme that
// IsAllowedUrlScheme refuses, the extra list included (a library made from a file or template
// keeps no link a user could not have stored).
void RemoveDisallowedUrlDefaults(HObject* inner);
// Empties "UIDs" of every User field of inner (a library made from a template or file keeps
// no users of another system).
void ClearUserFieldUIDs(HObject* inner);
