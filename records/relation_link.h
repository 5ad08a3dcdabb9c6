// The link from a record to its related records, as the record lists and the lookup buttons
// show it.
#pragma once

#include <cstdint>

class HDBFieldRelation;

// Writes the link from the record to its related records into the page output; the relation's
// name is written HTML-escaped.
void WriteRelationLink(int32_t library, int32_t record, HDBFieldRelation& relation);
