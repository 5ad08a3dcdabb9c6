// The commit log and the commit-step hook.
#include "objstore/commit_log.h"

#include <new>

#include "tktools/exceptions.h"

namespace {
CommitStepHook g_hook = nullptr;
}

void CCommitLog::Add(int32_t position, int32_t length) {
    try {
        m_regions.push_back({position, length});
    } catch (const std::bad_alloc&) {
        throw HBadAllocException(kCommitLog, 20);
    }
}

void SetCommitStepHook(CommitStepHook hook) { g_hook = hook; }

void CommitStep(const char* step) {
    if (g_hook) g_hook(step);
}
