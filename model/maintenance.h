// Store upkeep that the library model asks of the maintenance layer: compacting a library's
// store and converting the data of earlier versions.
// Direction: the maintenance layer implements both; app/ installs them (HUpwardSlot).
#pragma once

#include <cstdint>

#include "model/upward_slot.h"

class HObject;

class HDBOptimizer : public HUpwardSlot<HDBOptimizer> {
public:
    virtual ~HDBOptimizer() = default;
    // Compacts the library's store file and runs the per-library follow-up steps. The library's
    // store is closed by it: every object of the library must be fetched again afterwards.
    // Raises the store errors of opening and committing.
    virtual void OptimizeLibrary(int32_t library, int32_t flag) = 0;
};

class HDBLibraryConverter : public HUpwardSlot<HDBLibraryConverter> {
public:
    virtual ~HDBLibraryConverter() = default;
    // Brings the content root of a library or template store of an earlier version up to the
    // current one, in place; the caller commits. A current root is left as it is.
    virtual void ConvertLibrary(HObject* inner) = 0;
};
