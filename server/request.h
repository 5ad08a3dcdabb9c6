// The state of the one request a frame serves: its arguments (which are also the template's
// global variables), its uploads, its cookies, its buffered response and the user it runs as.
// The frame (HServer) owns it and hands it to the template interpreter and the system object;
// no global holds request state, so a test builds a request object instead of resetting globals.
#pragma once

#include <string>
#include <string_view>

#include "server/cgi_args.h"
#include "server/cookies.h"
#include "server/multipart.h"
#include "server/response_buffer.h"

class HObject;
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

    // The logged-in user: an object of the users store's list "Users" (valid while that store is
    // open), and the password digest it logged in with. Null: a guest's request.
    HObject* GetLoginUser() const { return m_loginUser; }
    const std::string& GetLoginDigest() const { return m_loginDigest; }
    void SetLogin(HObject* user, std::string_view digest) {
        m_loginUser = user;
        m_loginDigest.assign(user != nullptr ? digest : std::string_view());
    }

private:
    HCGIArgs m_args;
    HMultiPart m_uploads{m_args};
    HResponse m_response;
    HCookies m_cookies;
    HObject* m_loginUser = nullptr;
    std::string m_loginDigest;
};
