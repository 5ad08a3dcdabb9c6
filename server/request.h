// The state of the one request a frame serves: its arguments (which are also the template's
// global variables), its uploads, its cookies and its buffered response. The frame (HServer)
// owns it and hands it to the template interpreter and the system object; no global holds
// request state, so a test builds a request object instead of resetting globals.
#pragma once

#include "server/cgi_args.h"
#include "server/cookies.h"
#include "server/multipart.h"
#include "server/response_buffer.h"

class HServer;

class HRequest {
public:
    // frame: the server that owns the request (its base URL tells the cookies whether the
    // request came over https, its headers whether a cookie can still be set); null for a
    // request object of its own, as tests and fuzz targets build.
    explicit HRequest(const HServer* frame = nullptr) : m_cookies(m_response, frame) {}
    HRequest(const HRequest&) = delete;
    HRequest& operator=(const HRequest&) = delete;

    HCGIArgs& GetArgs() { return m_args; }
    HMultiPart& GetUploads() { return m_uploads; }
    HResponse& GetResponse() { return m_response; }
    HCookies& GetCookies() { return m_cookies; }

private:
    HCGIArgs m_args;
    HMultiPart m_uploads{m_args};
    HResponse m_response;
    HCookies m_cookies;
};
