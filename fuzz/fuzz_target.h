// A fuzz target's entry: FUZZ_TARGET(name) { ... } with data and size. Built for libFuzzer it is
// LLVMFuzzerTestOneInput, one program a target. The program that replays the seed corpora holds
// every target, compiled together in batches, and finds each target's entry by its name; so a
// target file keeps its own helpers in a namespace named after it.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef WEBDB_FUZZ_REPLAY
namespace fuzz {
using TargetEntry = int (*)(const uint8_t* data, size_t size);
bool RegisterTarget(const char* name, TargetEntry entry);
}  // namespace fuzz
#define FUZZ_TARGET(name)                                                                                   \
    static int FuzzTarget_##name(const uint8_t* data, size_t size);                                         \
    [[maybe_unused]] static const bool kFuzzTargetKnown_##name = fuzz::RegisterTarget(#name, FuzzTarget_##name); \
    static int FuzzTarget_##name(const uint8_t* data, size_t size)
#else
#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
