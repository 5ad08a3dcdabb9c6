// The administrator's way back for a store that cannot be opened (cut short, or its commit cut
// with no copy the open could trust): its mirror copied over it, when the mirror is the store's.
#pragma once

// How a restore ended: done; refused with nothing changed because there is no mirror, the
// mirror is incomplete (its own commit cut, cut short, or not laid out whole), it cannot be
// shown to be the store's (another pair mark, or no store left to compare it with), the store
// says its mirror lags behind answered commits, or neither file carries a pair mark; another
// process holds a file; or the copy failed (the disk full).
enum class HMirrorRestore {
    kDone,
    kNoMirror,
    kMirrorIncomplete,
    kMirrorForeign,
    kMirrorBehind,
    kUnmarked,
    kBusy,
    kFailed,
    kDiskFull
};

// Replaces the store at path by its mirror, holding the store deny-all throughout: the mirror
// must be complete, read whole as a store, and carry the store's pair mark, and the store must
// not say that its mirror lags (the mirror would lose answered commits). A store and a mirror
// both without a mark (files written before the mark) cannot be told apart from another
// store's and are refused. Every check comes before the first write. The replaced bytes stay
// as path + ".bak" (an older one is replaced). Meant for a store that does not open; a store
// that opens is replaced as well, so the caller checks that first.
HMirrorRestore RestoreUnopenableStore(const char* path);

// How a store file compares with its mirror (CompareStoreWithMirror).
enum class HMirrorMatch {
    kSame,     // the same bytes under one pair mark, the store marking neither a running commit
               // nor a lagging mirror: nothing to put back or bring in step
    kDiffers,  // anything else: a file missing, unreadable, of another length, mark or byte
    kHeld,     // another open holds the store or its mirror against readers: not known
};
HMirrorMatch CompareStoreWithMirror(const char* path);
