// Changing a field's type after records exist, and keeping calculated fields (Calc, TimeCalc)
// in step with the fields they use: which changes rewrite stored values, the rewriting itself,
// the dependents of a field and their recomputation, and the driver that runs a whole change.
// Every walk over the records goes through WalkRecordsInBatches (1000 records, then a commit).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "model/field_codec.h"
#include "model/field_types.h"
#include "model/index_rebuild.h"

class HObject;
class HDBField;

// 1 when a change from old to new type rewrites the stored values, else 0 (also for kNone and
// for old == new).
int32_t TypeChangeNeedsConversion(FieldType oldType, FieldType newType);

// The stored value in the form of the new type, for a value of a field of oldType whose
// old-type settings ("Decimal", "Second", the time-span units) field still holds. A value
// already in the new form (a text where a text is made, a number where a number is made) is
// answered as it is, so that a conversion cut short can run again over every record.
HValue ConvertFieldValue(const HValue& value, FieldType oldType, FieldType newType, TimeKind oldKind, HDBField& field);

// Rewrites the field's value in every record (and drops the link aliases of a URL field);
// empty values stay empty. Answers the number of intermediate commits.
int32_t ConvertFieldValues(const HDBLibraryAccess& library, int32_t fid, FieldType oldType, FieldType newType,
                           TimeKind oldKind);

// The fields the calculator reads: for "CalcType" "Operation" its "Operand1" and "Operand2" that
// name a field (a constant or the name of a time kind names none), for "Sum" every item of
// "SumFields". Empty for null and for any other "CalcType".
std::vector<int32_t> CalculatorOperandFields(HObject* calculator);
// 1 when CalculatorOperandFields names a field of ids, else 0.
int32_t CalculatorUsesFields(HObject* calculator, const std::vector<int32_t>& ids);

// A calculated field that stands before a field it reads, and so evaluates empty.
struct HDBCalcOrderBreak {
    int32_t calcFid;
    int32_t operandFid;
};
// Every Calc and TimeCalc field of order (field ids; the definitions are those of the members of
// fields) with an operand or summed field standing after it: by the calculated field's position,
// then its operands' order. An operand that is not in order, or is the field itself, is passed
// over: no order could place it before the field.
std::vector<HDBCalcOrderBreak> FindCalcOrderBreaks(HObject* fields, const std::vector<uint32_t>& order);
// After fields took an order without breaks: the Calc and TimeCalc fields that had a break in
// formerOrder (their stored values are empty), then every one that reads one of them, directly or
// through another, all in list order, as RecalculateFields takes them.
std::vector<int32_t> CalcFieldsMadeUsable(HObject* fields, const std::vector<uint32_t>& formerOrder);
// Appends to ids, in list order, every Calc and TimeCalc field standing after fid in the fields
// list whose calculator uses a field of ids (dependents of dependents included, since ids
// grows during the walk). Nothing when fid is not in the list. Returns ids.
std::vector<int32_t>& CollectDependentCalcFields(HObject* fields, int32_t fid, std::vector<int32_t>& ids);

// Stores into the record the value of each Calc and TimeCalc field of ids, in ids' order (each
// reads the values stored before it), keeping the field's index in step; other ids and missing
// fields are passed over. Raises kNotWired without the calculators.
void RecomputeDependentCalcFields(HObject* inner, HObject* record, const std::vector<int32_t>& ids);
// Stores the value of each Calc and TimeCalc field of ids, in ids' order, into every record,
// keeping the field's index in step; other ids are passed over. Raises kNotWired without the
// calculators. Answers the number of intermediate commits.
int32_t RecalculateFields(const HDBLibraryAccess& library, const std::vector<int32_t>& ids);

// A value that a type change would empty or alter: its record's number and the stored value
// as text.
struct HDBTypeChangeLoss {
    int32_t record = 0;
    HString value;
};
// The values of field fid that a change to newType would empty or alter (a text that is not a
// whole number made a number, a number cut to the field's decimals, a link the new type drops),
// in record order: answers how many, and keeps the first `keep` into first (when given). Reads
// only; 0 when the field is missing or the change rewrites nothing.
int32_t FindTypeChangeLosses(HObject* inner, int32_t fid, FieldType newType, int32_t keep,
                             std::vector<HDBTypeChangeLoss>* first);

// A check handed to the type change: raises to refuse it; must change nothing.
using HDBTypeChangeCheck = std::function<void(HObject* inner, HDBField& field, FieldType newType)>;

// Changes the type of field fid. All checks run first, before anything is written: the field
// exists (kObjectMissing), carries no change that stopped part way (kTypeChangeStopped), the new type is one of its "ChangableTypes" (kFieldTypeUnknown), every
// dependent calculated field can be evaluated (kCalcSumFieldsMissing ...), then each handed-in
// check; a refused change leaves the store as it was. Then the values are converted (the old
// type stays stored until every value is, so a rerun after a crash finds the old type again and
// converts only what was left), "Type" is set, the dependents are recomputed and the field's
// index is kept by UpdateFieldSortIndex with the field's own "Sort". The last batch's changes
// are left for the caller's commit. From the first commit to the last the field carries the mark
// kTypeChanging (the new type's name, the old one's in kTypeChangingFrom), so that a change
// stopped part way says so, no list reads the field's index meanwhile, and
// FinishFieldTypeChange can end it.
void ChangeFieldType(const HDBLibraryAccess& library, int32_t fid, FieldType newType,
                     std::span<const HDBTypeChangeCheck> checks = {});
inline constexpr char kTypeChangingFrom[] = "TypeChangingFrom";
// Computes the calculated field fid for every record, as RecalculateFields does, with a run
// mark (kCalcFillRun) written in each batch it commits: a fill stopped part way says so, and
// called again it goes on after the last record it reached.
void FillCalculatedField(const HDBLibraryAccess& library, int32_t fid);
// The end of a type change that stopped part way (the field's kTypeChanging mark): the values
// not yet converted are converted (those that were keep their value), the type set, the
// dependents recomputed and the index rebuilt, as the change would have gone on; the mark goes
// with the last batch. False when the field carries no such mark; kObjectMissing for no field.
bool FinishFieldTypeChange(const HDBLibraryAccess& library, int32_t fid);
