// The state of the one request a frame serves: its arguments (which are also the template's
// global variables), its uploads, its cookies, its buffered response and the user it runs as.
// The frame (HServer) owns it and hands it to the template interpreter and the system object;
// no global holds request state, so a test builds a request object instead of resetting globals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objstore/created_objects.h"
#include "objstore/object.h"
#include "server/cgi_args.h"
#include "server/cookies.h"
#include "server/csv_upload.h"
#include "server/multipart.h"
#include "server/response_buffer.h"

class HServer;

// A guest's open folders of the library list: read from the "DBFolder" cookie at most once per
// request (the library model fills and writes it back).
struct HOpenFolderSet {
    bool loaded = false;
    std::vector<int32_t> ids;
};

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
    HOpenFolderSet& GetOpenFolderSet() { return m_openFolders; }
    // The name of the field whose input a record operation refused ("" until one did), for the
    // error page; kept as text, since the page may not reach the library again.
    void SetRefusedFieldName(std::string name) { m_refusedFieldName = std::move(name); }
    const std::string& GetRefusedFieldName() const { return m_refusedFieldName; }
    // Where a CSV file was refused, for the error page's words.
    void SetCsvRefusal(const CsvRefusal& refusal) { m_csvRefusal = refusal; }
    const CsvRefusal& GetCsvRefusal() const { return m_csvRefusal; }
    HCreatedObjects& GetCreatedObjects() { return m_created; }
    // Work that talks to another server (a mail server) and so must wait until the request has
    // committed and let go of every store: the frame runs it, in the order given, after the
    // request's stores closed, whether the page succeeded or not. Work that needs a store again
    // takes it for itself, after its network talk.
    void AddAfterStoresClosed(std::function<void()> work) { m_afterStoresClosed.push_back(std::move(work)); }
    std::vector<std::function<void()>> TakeAfterStoresClosed() { return std::exchange(m_afterStoresClosed, {}); }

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
    HOpenFolderSet m_openFolders;
    std::string m_refusedFieldName;
    CsvRefusal m_csvRefusal;
    HCreatedObjects m_created;
    std::vector<std::function<void()>> m_afterStoresClosed;
    HObject* m_loginUser = nullptr;
    std::string m_loginDigest;
};
