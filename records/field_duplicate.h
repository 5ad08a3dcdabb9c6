// Duplicating a field definition: a new field of the same type at the end of the library's
// field list, with the source's settings, rights, lookup and sort flag, and its places in the
// views and form views. Record values are not copied; a calculated duplicate is computed for
// every record.
#pragma once

#include <cstdint>

class HDBField;

// Copies one field of a library; one subclass per type group fills CopyTypeProperties. A copier
// lives for one DuplicateField call.
class HDBFieldCopier {
public:
    explicit HDBFieldCopier(int32_t library) : m_library(library) {}
    virtual ~HDBFieldCopier() = default;
    // The new field's id. 501 when the source field is missing; the errors of the type's
    // settings, of the lookup and of the recompute pass through. What was done before an error
    // stays in the request's changes, which are not committed then.
    virtual int32_t Copy(int32_t fid);
    virtual void CopyTypeProperties(HDBField& target, HDBField& source) = 0;

protected:
    int32_t m_library;
};

// The duplicate's id: 501 when the library has no such field, 13702 when its "Type" names no
// type; then the copier of its type.
int32_t DuplicateField(int32_t library, int32_t fid);
