// The application error code or the page name that a call raises, for tests of the named failures.
#pragma once

#include <cstdint>
#include <string>

#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

// The number of a named code, as RaisedCode and GetCode give it.
constexpr int32_t Code(HErrorCode code) { return ToInt(code); }

// The code of the exception that call raises (an HServerException, or an HToolsException from the
// layers below, which a request reports alike); 0 when it returns.
template <class F>
int32_t RaisedCode(F&& call) {
    try {
        call();
    } catch (const HToolsException& e) {
        return e.GetCode();
    }
    return 0;
}

// The page name a call raises ("" when it raises none).
template <class F>
std::string RaisedPage(F&& call) {
    try {
        call();
    } catch (const char* page) {
        return page;
    } catch (const std::string& page) {
        return page;
    }
    return "";
}

// What a call raises as the request reports it: the page name, the code of an HServerException as
// text, or "" when it returns.
template <class F>
std::string RaisedOutcome(F&& call) {
    try {
        return RaisedPage(call);
    } catch (const HServerException& e) {
        return std::to_string(e.GetCode());
    }
}
