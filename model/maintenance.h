// Store upkeep that the library model asks of the maintenance layer: compacting a store and
// converting the data of earlier versions.
// Direction: the optimiser is the model's own (model/optimizer.h) and app/ installs the one the
// pages use; the maintenance layer implements the converter; app/ installs both (HUpwardSlot).
#pragma once

#include <cstdint>
#include <string>

#include "model/upward_slot.h"

class HObject;

// Rewrites a store file compacted in its own place. Every operation raises on failure, and
// nothing after a failed step runs.
class HDBOptimizer : public HUpwardSlot<HDBOptimizer> {
public:
    virtual ~HDBOptimizer() = default;
    // Compacts the store file at path in place, with its mirror when it has one (none is made
    // otherwise); with onlyLoadable only the records that load are kept. Holds the store as a
    // writer does from before the copy until the copy has replaced it (waiting for other
    // holders as a writer waits). Raises 103 when the disk is known to hold less than twice the
    // file plus 10 MiB (or 10 MiB at all), 401 when the file is missing or does not open (a
    // damaged store, also one whose record index does not read), 102 when others hold it all
    // the wait, 13765 when the copy cannot be made or put in place: in every case the old store
    // is left as it was. Before the copy, index nodes that earlier builds wrote over the node
    // bound are split back within it, in a commit of their own.
    virtual void OptimizeFile(const std::string& path, int32_t onlyLoadable);
    // Compacts the library's store file ("tva/data/db/<number>.qel"), then StampLastOptimize and
    // LogOptimize. The library's store is closed by it (committed first when this request
    // opened it for writing): every object of the library must be fetched again afterwards.
    // Raises what OptimizeFile raises, 501 for no such library, and the store errors of opening.
    virtual void OptimizeLibrary(int32_t library, int32_t onlyLoadable);
    // The per-library follow-up steps after the file was replaced; nothing here.
    virtual void StampLastOptimize(int32_t) {}
    virtual void LogOptimize(int32_t) {}

protected:
    // Ends this request's use of the store of number before its file is replaced.
    virtual void ReleaseStore(int32_t number);
};

class HDBLibraryConverter : public HUpwardSlot<HDBLibraryConverter> {
public:
    virtual ~HDBLibraryConverter() = default;
    // Brings the content root of a library or template store of an earlier version up to the
    // current one, in place; the caller commits. A current root is left as it is.
    virtual void ConvertLibrary(HObject* inner) = 0;
};
