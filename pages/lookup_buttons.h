// The buttons that start a relation lookup on the record entry form, and the links from a
// record to its related records. The button names "SL{id}" and "RL{id}" are what the record
// page reads to run the lookup; "openSearchLookup" is the pages' script.
#pragma once

#include <cstdint>
#include <optional>

class HDBSystem;
class HObject;

// For each usable relation of the library "DID" whose key is the field: a lookup button when one
// of its lookup fields (only those of the form view formViewId when one is given) is writable, else a
// link to the related library when one of them is a Relation field. plainButton writes
// type="button" instead of type="submit". Nothing for an object that is no field. Raises 501 for
// a form view the library lacks, and what opening the libraries raises.
void WriteLookupButtons(HDBSystem& system, HObject* field, std::optional<int32_t> formViewId, bool plainButton);

// "&nbsp;" and the link to the related records of the record, for each relation of the library
// "DID" keyed on the field that is shown in lists (inList) or on the record page (else) and
// usable. Nothing for an object that is no field.
void WriteLookupLinks(HDBSystem& system, HObject* field, int32_t record, bool inList);
