// The administrator's way back for a store that cannot be opened (cut short, or its commit cut
// with no copy the open could trust): its mirror copied over it, when the mirror is the store's.
#pragma once

// How a restore ended: done; refused with nothing changed because there is no mirror, the
// mirror is incomplete (its own commit cut, cut short, or not laid out whole), or it cannot be
// shown to be the store's (another pair mark, or no store left to compare it with); another
// process holds a file; or the copy failed (the disk full).
enum class HMirrorRestore { kDone, kNoMirror, kMirrorIncomplete, kMirrorForeign, kBusy, kFailed, kDiskFull };

// Replaces the store at path by its mirror, holding the store deny-all throughout: the mirror
// must be complete, read whole as a store, and carry the store's pair mark (both without one,
// as files written before the mark, count as a pair). The replaced bytes stay as path + ".bak"
// (an older one is replaced). Meant for a store that does not open; a store that opens is
// replaced as well, so the caller checks that first.
HMirrorRestore RestoreUnopenableStore(const char* path);
