// Value getters: what searches, conditional formats and value viewers ask for the value of one
// column of a record, without knowing where it lives (the record's own value, the alias kept
// beside a URL, the bare number of a numbering field, a record-info property, or, through a
// Relation field, a related record); and the factory that makes and owns every getter.
//
// The process's factory is made and owned by the process objects of app/, which install it
// here; code that needs it while none is installed raises kNotWired. The notification preview
// (mail/) has a factory of its own that derives from this one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/field_types.h"
#include "model/system_users.h"
#include "model/upward_slot.h"
#include "tktools/cfxstring.h"
#include "tktools/value.h"

class HDBField;
class HDBFieldRelation;
class HObject;

class HDBValueGetter {
public:
    virtual ~HDBValueGetter() = default;
    // The value of the column in the row (a record of the library); the shared empty value when
    // there is none. Valid while the record is loaded; callers copy what they keep.
    virtual const HValue& GetValue(HObject* row) = 0;
};

// The value of a field. The inner getters decide which record and which field are read; both
// are missing for a Relation field without a usable relation, so every value is empty then.
class HDBFieldValueGetter : public HDBValueGetter {
public:
    // Which record to read for a row: the row itself.
    class RecordGetter {
    public:
        virtual ~RecordGetter() = default;
        virtual HObject* GetRecord(HObject* row) { return row; }
    };
    // A Relation field's record: the row's related record through the field's relation.
    class RelationRecordGetter : public RecordGetter {
    public:
        RelationRecordGetter(HObject* inner, HDBFieldRelation* relation) : m_inner(inner), m_relation(relation) {}
        // The related record (GetRelatedRecord); null when there is none.
        HObject* GetRecord(HObject* row) override;

    private:
        HObject* m_inner;
        HDBFieldRelation* m_relation;
    };
    // Which field to read: the field itself.
    class FieldGetter {
    public:
        explicit FieldGetter(HDBField* field) : m_field(field) {}
        virtual ~FieldGetter() = default;
        virtual HDBField* GetField() { return m_field; }

    private:
        HDBField* m_field;
    };
    // A Relation field's field: its "RFID" in the related library, found once when made (null
    // when it does not exist there).
    class RelationFieldGetter : public FieldGetter {
    public:
        RelationFieldGetter(HDBField* field, HDBFieldRelation& relation);
        HDBField* GetField() override { return m_related; }

    private:
        HDBField* m_related = nullptr;
    };

    // A Relation field reads the related record's value of its related field when its lookup
    // relation is valid for the user; without one both inner getters are missing and every
    // value reads empty. Any other field reads the row's own value.
    explicit HDBFieldValueGetter(HDBField& field);

    // The record's value under the field's id; empty without a record, a field or a value.
    const HValue& GetValue(HObject* row) override;
    // The record read for the row; null when there is none.
    virtual HObject* GetRecord(HObject* row);
    // The field read; null when there is none.
    virtual HDBField* GetField();
    // 0 when no record is read for the row, else whether the value is empty (a calculation
    // that gave nothing, as opposed to one that had nothing to work on).
    int32_t IsValueEmpty(HObject* row);

private:
    std::unique_ptr<RecordGetter> m_record;
    std::unique_ptr<FieldGetter> m_field;
};

// A URL field: the address, and the alias and new-window options of the field.
class HDBURLValueGetter : public HDBFieldValueGetter {
public:
    using HDBFieldValueGetter::HDBFieldValueGetter;
    // The alias the record keeps for the field ("Hidden1"); empty when the field's alias option
    // is off, or there is no record, no "Hidden1" or no alias.
    virtual HString GetAlias(HObject* row);
    // The field's "Alias" and "OtherWindow" options, each read once on first use (0 without a
    // field); later changes to the field are not seen.
    virtual int32_t HasAlias();
    virtual int32_t OpensNewWindow();

private:
    int32_t ReadOption(const char* name, int32_t& option, bool& read);

    int32_t m_alias = 0;
    bool m_aliasRead = false;
    int32_t m_newWindow = 0;
    bool m_newWindowRead = false;
};

// A numbering field: its value is the formatted text; the bare number is kept in "Hidden1".
class HDBNumberingValueGetter : public HDBFieldValueGetter {
public:
    using HDBFieldValueGetter::HDBFieldValueGetter;
    // The bare number of the row's record; the shared empty value when missing.
    const HValue& GetNumber(HObject* row);
};

// A calculated field (Calc, TimeCalc): read like any field; a class of its own so that the
// notification preview can put its variant in its place.
class HDBCalculateValueGetter : public HDBFieldValueGetter {
public:
    using HDBFieldValueGetter::HDBFieldValueGetter;
};

// A record-info column: "RNumber", "CTime", "Creater", "MTime", "Modifier" or
// "LatestCommentTime" (kind 6) of the record.
class HDBRecordInfoGetter : public HDBValueGetter {
public:
    explicit HDBRecordInfoGetter(RecordInfoKind kind) : m_kind(kind) {}
    // The record's property of the kind; the shared empty value for any other kind.
    const HValue& GetValue(HObject* row) override;

private:
    RecordInfoKind m_kind;
};

// A user's name as the user is now called: the name another getter reads (a User field's value,
// the creator's or modifier's name) made the user's present one (HDBPresentUserNames), so that a
// condition on a user also finds the records saved under a former name of his. idProperty: the
// record's property holding the user's id ("UID", "MID"), or null for a User field.
class HDBPresentUserGetter : public HDBValueGetter {
public:
    HDBPresentUserGetter(HDBValueGetter& stored, const char* idProperty) : m_stored(stored), m_idProperty(idProperty) {}
    const HValue& GetValue(HObject* row) override;

private:
    HDBValueGetter& m_stored;
    const char* m_idProperty;
    HDBPresentUserNames m_names;
};

// Makes getters and owns them until Release or its own end, which deletes them in the order
// they were made. Callers never delete a getter.
class HDBValueGetterFactory {
public:
    HDBValueGetterFactory() = default;
    HDBValueGetterFactory(const HDBValueGetterFactory&) = delete;
    HDBValueGetterFactory& operator=(const HDBValueGetterFactory&) = delete;
    virtual ~HDBValueGetterFactory();

    // A new getter, owned by the factory. The field's type is not checked: callers choose the
    // getter by type.
    virtual HDBRecordInfoGetter* CreateRecordInfoGetter(RecordInfoKind kind);
    virtual HDBFieldValueGetter* CreateFieldGetter(HDBField& field);
    virtual HDBURLValueGetter* CreateURLGetter(HDBField& field);
    virtual HDBNumberingValueGetter* CreateNumberingGetter(HDBField& field);
    virtual HDBFieldValueGetter* CreateCalculateGetter(HDBField& field);
    // 1 after deleting an owned getter; 0, touching nothing, for one the factory does not own.
    virtual int32_t Release(HDBValueGetter* getter);
    // Takes over a getter made elsewhere (the preview's); answers it.
    template <class T>
    T* Adopt(std::unique_ptr<T> getter) {
        T* raw = getter.get();
        m_getters.push_back(std::move(getter));
        return raw;
    }

    size_t GetCount() const { return m_getters.size(); }

    // The process's factory (app/ installs it): Get answers null, Require raises kNotWired
    // when none is installed.
    using Slot = HUpwardSlot<HDBValueGetterFactory>;

private:
    std::vector<std::unique_ptr<HDBValueGetter>> m_getters;
};

// The numbering text with the field's "Prefix" and "Suffix" cut off, byte for byte; the empty
// text when a non-empty affix is not where it belongs. Changes text and answers it.
HString& StripNumberingAffixes(HDBField& field, HString& text);
