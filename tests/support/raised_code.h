// The application error code that a call raises, for tests of the named failures.
#pragma once

#include <cstdint>

#include "tktools/exceptions.h"

// The code of the HServerException that call raises; 0 when it returns.
template <class F>
int32_t RaisedCode(F&& call) {
    try {
        call();
    } catch (const HServerException& e) {
        return e.GetCode();
    }
    return 0;
}
