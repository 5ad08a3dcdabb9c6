// The interface of a value viewer: what writes the HTML of one field value of one record. The
// viewers and their factory are in records/value_viewers.h; the file and image viewers in
// records/file_viewers.h.
#pragma once

#include "tktools/value.h"

class HArgs;
class HObject;

class HDBRecordValueViewer {
public:
    virtual ~HDBRecordValueViewer() = default;
    // Writes the value's HTML; "<br>" alone for an undefined or empty-text value.
    virtual void Write(HObject* record) = 0;
    // A plain form; by default the same as Write.
    virtual void WritePlain(HObject* record) { Write(record); }
    // Options from a template call; by default none, and the empty value.
    virtual const HValue& Configure(HArgs& args) { return HValue::Empty(); }
};
