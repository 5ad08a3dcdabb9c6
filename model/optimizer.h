// The store optimiser of the library model: the library's own (the one "Database"."Optimize"
// runs), which records the optimisation on the library and in the system log, and the
// template stores' hook.
#pragma once

#include <cstdint>

#include "model/maintenance.h"

// After the file was replaced: "LastOptimize" on the library's content root (the request's
// time) and system-log entry 12 with "DID" and "DatabaseName". Both are written with the
// request's commit; the library's store is opened for writing for it.
class HDBLibraryOptimizer : public HDBOptimizer {
public:
    void StampLastOptimize(int32_t library) override;
    void LogOptimize(int32_t library) override;

protected:
    void ReleaseStore(int32_t library) override;
};

// The optimiser of the template stores, which lie where a library's would; its follow-up steps
// do nothing. The template's store is committed and closed by it as a library's is.
class HDBTemplateOptimizer : public HDBOptimizer {
protected:
    void ReleaseStore(int32_t number) override;
};
