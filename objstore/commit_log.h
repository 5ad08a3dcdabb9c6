// The commit log (the regions a mirrored commit wrote, in order, for copying into the mirror)
// and the hook that lets crash tests stop a process at any step of a commit.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr char kCommitLog[] = "CommitLog";

class CCommitLog {
public:
    struct Region {
        int32_t position;
        int32_t length;
    };

    // Raises HBadAllocException when the entry cannot be stored.
    void Add(int32_t position, int32_t length);
    void RemoveAll() { m_regions.clear(); }
    bool IsEmpty() const { return m_regions.empty(); }
    const std::vector<Region>& GetRegions() const { return m_regions; }

private:
    std::vector<Region> m_regions;
};

// Called at every step of a commit that touches a file (each write, each sync, each status
// change), with a short name of the step. Null (the default) costs one test per step.
using CommitStepHook = void (*)(const char* step);
void SetCommitStepHook(CommitStepHook hook);
void CommitStep(const char* step);
