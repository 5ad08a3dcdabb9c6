// The commit log and the commit-step hook.
#include "objstore/commit_log.h"

#include <algorithm>
#include <new>

#include "tktools/exceptions.h"

namespace {
CommitStepHook g_hook = nullptr;
constexpr size_t kRegionsLookedBack = 6;
}

void CCommitLog::Add(int32_t position, int32_t length) {
    // Each record a commit writes touches a few places: its block, the words of the free rest
    // after it, the rest's trailer and the list neighbours' links; the next record's block then
    // covers the last record's rest. A write that meets one of the last few regions widens it
    // instead of adding one, so the mirror's copy sorts far fewer. The bytes covered stay the
    // same.
    const int64_t end = static_cast<int64_t>(position) + length;
    for (size_t back = 1; back <= kRegionsLookedBack && back <= m_regions.size(); ++back) {
        Region& region = m_regions[m_regions.size() - back];
        const int64_t regionEnd = static_cast<int64_t>(region.position) + region.length;
        if (position <= regionEnd && end >= region.position) {
            const int32_t from = std::min(region.position, position);
            region.length = static_cast<int32_t>(std::max(regionEnd, end) - from);
            region.position = from;
            return;
        }
    }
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
