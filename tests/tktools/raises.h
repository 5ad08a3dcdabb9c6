// Test helper: runs a call that must raise one exception class from a given source and line.
#pragma once

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

#include "tktools/exceptions.h"

template <class E, class F>
void ExpectRaise(F&& call, const char* source, int32_t line, const char* what = "") {
    try {
        call();
        ADD_FAILURE() << what << ": nothing raised, expected " << source << ":" << line;
    } catch (const E& e) {
        EXPECT_TRUE(e.GetSourceFile() && std::strcmp(e.GetSourceFile(), source) == 0)
            << what << ": raised from " << (e.GetSourceFile() ? e.GetSourceFile() : "(none)");
        EXPECT_EQ(e.GetLine(), line) << what;
    }
}
