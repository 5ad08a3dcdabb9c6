// The value editor protocol: one field's value written into one record on add, update, reuse
// and delete, with the field's value index kept in step. The record editor makes one per field
// and operation; the form-input editors read the request of a record form.
#pragma once

#include <cstdint>
#include <memory>

#include "tktools/value.h"

class HDBField;
class HRecord;
class HRequest;

class HDBRecordValueEditor {
public:
    // field: kept (not owned) for the editor's lifetime; it must be a field of the library whose
    // store holds the records passed in.
    explicit HDBRecordValueEditor(HDBField* field);
    virtual ~HDBRecordValueEditor();
    HDBRecordValueEditor(const HDBRecordValueEditor&) = delete;
    HDBRecordValueEditor& operator=(const HDBRecordValueEditor&) = delete;

    // The value of a new record: the input when the field is writable for the request's user
    // and onForm is 1, else the default; then the record enters the field's index. Raises the
    // input errors of the type (10204, 13715, 13707, 13911, 13728, 13863, 10401, 10404, 10415,
    // 13716, 10201, 201, 202, 10302); the record may then hold a partial value.
    virtual void Apply(HRecord* record, int32_t onForm);
    // The value of an existing record: 1 when it changed (its index entry moved), else 0. A
    // field not writable or not on the form (onForm 0) answers 0 and touches nothing, except
    // calculations, which are recomputed always. Raises as Apply.
    virtual int32_t Update(HRecord* record, int32_t onForm);
    // The value of a new record made from source (a record of the same library): the input
    // when writable and on the form, else the source's value ("NotReuse" empty) or the default
    // ("NotReuse" set); then the record enters the index. Raises as Apply.
    virtual void Reuse(HRecord* record, HRecord* source, int32_t onForm);
    // Before the record is removed: its index entry goes (and a File field queues the deletion
    // of its attachment). Raises HServerException 101 when the index refuses.
    virtual void Delete(HRecord* record);

    // The steps the entry points are made of; the input classes fill the pure ones.
    virtual void SetFromInputOnAdd(HRecord* record);
    virtual void SetFromInputOnUpdate(HRecord* record);
    virtual void SetFromInputOnReuse(HRecord* record, HRecord* source);
    virtual void SetFromInput(HRecord* record) = 0;
    // The record's value := the source's (an absent value stays absent).
    virtual void CopyValue(HRecord* record, HRecord* source);
    virtual void SetDefault(HRecord* record) = 0;
    // The old value := the record's present value (Update does this first).
    virtual void LoadOldValue(HRecord* record);
    // The value LoadOldValue kept; the empty value before.
    virtual const HValue& GetOldValue();
    // 1 when the record's value differs from the old value by the field's type, else 0.
    virtual int32_t HasChanged(HRecord* record);

    HDBField* GetField() const { return m_field; }
    int32_t GetFieldId() const;

protected:
    HDBField* m_field;
    HValue m_oldValue;
};

// A new form-input value editor for the field by its type (String, Text, Radio and Select:
// string; Relation and unknown types: the null editor). It reads its input from the request,
// which must outlive it. Never null.
std::unique_ptr<HDBRecordValueEditor> CreateTolvaRecordValueEditor(HDBField* field, HRequest& request);
