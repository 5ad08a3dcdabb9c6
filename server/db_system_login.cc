// The application's system object around its sessions: the session cookie, the form key, the
// login state kept in the session, and the single login with the sibling program "px".
#include <cstdio>
#include <cstdlib>

#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "platform/random.h"
#include "server/cgi_env.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/shared_login.h"
#include "tktools/cfxfile.h"
#include "tktools/digest.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

// Added to the request time, since the login cookie gets an absolute expiry: a request at second
// 1000000 gives 1432000.
constexpr int32_t kLoginCookieSeconds = 432000;  // five days
// RandomHex writes two digits for a byte, so the form key is 32 characters long.
constexpr int32_t kFormKeyBytes = 16;

// A missing session or root reads as empty text, so callers test only for emptiness.
std::string SessionText(HSession* session, const char* name) {
    HObject* root = session != nullptr ? session->GetRoot() : nullptr;
    return root != nullptr ? std::string(root->GetProperty(name).AsString()) : std::string();
}

// Without a session or root the text is dropped silently; a caller that depends on the value
// checks the session first, as SetLoginState does.
void SetSessionText(HSession* session, const char* name, const std::string& text) {
    HObject* root = session != nullptr ? session->GetRoot() : nullptr;
    if (root == nullptr) return;
    HValue value;
    value.SetString(text.c_str(), static_cast<int32_t>(text.size()));
    root->SetProperty(name, value);
}

// The count must not exceed the 64 bytes of the local buffer; it is not checked here.
std::string RandomHex(size_t bytes) {
    unsigned char random[64];
    platform::SecureRandomBytes(random, bytes);
    return BytesToLowerHex(random, bytes);
}

}  // namespace

// ---- the session and its cookie

bool HDBSystem::IsSessionlessRequest() const { return std::getenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST") != nullptr; }

// Chooses both cookie names for the request. It has to run before the session is looked for or a
// login is stored, because those steps read the names from the members set here.
void HDBSystem::BeginRequest() {
    bool single = IsSingleLoginInstalled();
    m_loginCookieName = single ? "PXLOGINID" : "DBLOGINID";
    m_sessionCookieName = single ? "PXSESSID" : "DBSESSID";
}

// A sessionless request gets no cookie, even when a session was made for it.
void HDBSystem::SetSessionCookie(const std::string& id) {
    if (IsSessionlessRequest()) return;
    GetRequest().GetCookies().SetCookie(m_sessionCookieName, id, 0, "", nullptr, true);
}

// The result is cleared first, so a missing request leaves empty text and not the caller's old
// value.
bool HDBSystem::GetSessionCookie(std::string& out) {
    out.clear();
    return m_request != nullptr && m_request->GetCookies().GetCookie(m_sessionCookieName, out);
}

// Tries three sources in order: the session already open, the one the cookie names, and, with
// single login, a new one under the identifier of the sibling's session. Null means that none
// applied; GetOrCreateSession is the method that then makes a guest's session.
HSession* HDBSystem::GetSession() {
    HRequestSession& sessions = GetSessions();
    if (HSession* open = sessions.Get()) return open;
    std::string id;
    GetSessionCookie(id);
    if (!id.empty() && sessions.Open(id, m_request != nullptr ? &m_request->GetArgs() : nullptr)) return sessions.Get();
    // With single login this system's session carries the sibling's identifier.
    if (m_request == nullptr || m_request->GetArgs().FindByName("_Logout") != nullptr) return nullptr;
    // An identifier is taken over only when the sibling's session can be had for it; an unknown
    // one from the browser ends here. A request with "_Logout" has already returned, so logging
    // out does not make the session anew.
    if (GetSingleLoginSession() == nullptr || id.empty()) return nullptr;
    HSession* made = sessions.CreateWithId(id);
    std::string admin;
    // The cookie's text is not used, only its presence: it is removed once the new session exists.
    if (made != nullptr && m_request->GetCookies().GetCookie("DBAdmin", admin))
        m_request->GetCookies().DeleteCookie("DBAdmin", nullptr, nullptr);
    return made;
}

// The cookie is sent only for a session made here; one found by GetSession is already known to the
// browser. Null when none can be made.
HSession* HDBSystem::GetOrCreateSession() {
    if (HSession* session = GetSession()) return session;
    HSession* made = GetSessions().GetOrCreate();
    if (made != nullptr) SetSessionCookie(made->id);
    return made;
}

// GetSession comes first so that a session named by the cookie but not yet opened in this request
// is dropped too.
void HDBSystem::DropSession(bool deleteFile) {
    if (GetSession() == nullptr) return;
    // The emptied cookie makes GetSession skip the lookup later. Without deletion the cookie
    // stays, so the same session can be opened again, which RenewSession relies on.
    if (deleteFile) SetSessionCookie("");
    GetSessions().Drop(deleteFile);
}

void HDBSystem::CloseSession() {
    // Close works on the raw pointer, so the owner is reset only afterwards; the reset lets
    // GetSingleLoginSession open the session again.
    if (m_singleLoginSession) {
        HSession::Close(m_singleLoginSession.get());
        m_singleLoginSession.reset();
    }
    GetSessions().Close();
}

// ---- the form key

bool HDBSystem::GetFormKey(std::string& out, bool create) {
    out.clear();
    HSession* session = GetSession();
    if (session == nullptr) {
        // The flag governs only the making of a session. In a session that exists, a missing key
        // is made even when create is false.
        if (!create) return false;
        session = GetOrCreateSession();
        if (session == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    }
    out = SessionText(session, "_FormKey");
    // One key serves the whole session, so several open forms share it until RenewSession empties
    // it.
    if (!out.empty()) return true;
    out = RandomHex(kFormKeyBytes);
    SetSessionText(session, "_FormKey", out);
    return true;
}


// ---- the login state

void HDBSystem::RenewSession() {
    if (IsSingleLoginInstalled()) {
        // The sibling's session has the same identifier, which must stay: reopened as saved.
        DropSession(false);
        return;
    }
    // When the move fails, the session, its form key and the cookie stay as they were.
    if (!GetSessions().MoveToNewId()) return;
    HSession* moved = GetSessions().Get();
    // A form key shown before the login must not pass after it.
    SetSessionText(moved, "_FormKey", "");
    // The browser must learn the new identifier, or its next request would ask for the old one.
    SetSessionCookie(moved->id);
}

// Stores the login in the session, saves it and then sends the login cookie. An empty user
// identifier means logout and deletes the session. With keepSession the identifier and form key
// stay as they are.
void HDBSystem::SetLoginState(const std::string& userId, const std::string& loginText, bool keepSession) {
    if (userId.empty()) {
        DropSession(true);
        return;
    }
    // Renewal precedes the writes below: with single login the session is reopened as saved, and
    // values set before that would be lost. Without a session there is nothing to renew, as the
    // next line makes a fresh one.
    if (!keepSession && GetSession() != nullptr) RenewSession();
    HSession* session = GetOrCreateSession();
    if (session == nullptr) throw HServerException(HErrorCode::kLoginFailed);
    SetSessionText(session, "_UID", userId);
    SetSessionText(session, "_Login", loginText);
    // The login takes now, whatever becomes of the page after it: the session has left its old
    // name, so a page that failed (a store busy) would otherwise leave the browser with a session
    // that is either gone or a guest's.
    GetSessions().Save();
    // No script of a page needs the login identifier: a script planted in one cannot read it.
    if (!IsSessionlessRequest())
        GetRequest().GetCookies().SetCookie(m_loginCookieName, userId,
                                            static_cast<int32_t>(m_requestTime) + kLoginCookieSeconds, "", nullptr,
                                            true);
}

// The sibling's session takes precedence. This system's own is read only when the sibling's cannot
// be had, not when its "_Login" is empty.
bool HDBSystem::GetLoginText(std::string& out) {
    out.clear();
    HSession* session = IsSingleLoginInstalled() ? GetSingleLoginSession() : nullptr;
    if (session == nullptr) session = GetSession();
    if (session == nullptr) return false;
    out = SessionText(session, "_Login");
    return !out.empty();
}

// Leaves in the sibling's session the address that ends the login here. The base class runs first
// because it determines the login user tested next.
void HDBSystem::AuthenticateFromCookie() {
    HDBBaseSystem::AuthenticateFromCookie();
    if (GetLoginUser() == nullptr || !IsSingleLoginInstalled()) return;
    HSession* sibling = GetSingleLoginSession();
    HObject* root = sibling != nullptr ? sibling->GetRoot() : nullptr;
    HObject* entry = root != nullptr ? root->GetObject("Tolva") : nullptr;
    // An address already present is kept, and a session without the entry is left alone.
    if (entry == nullptr || *entry->GetProperty("LogoutURL").AsString() != '\0') return;
    HValue url;
    url.SetString((std::string(m_server != nullptr ? m_server->GetProgramFileName() : "") +
                   "?page=AjaxLogout&_System=Login&_Logout=1&ct=1")
                      .c_str());
    entry->SetProperty("LogoutURL", url);
}

// Acts only in common authentication mode 1, with the settings read from the main store at each
// call.
void HDBSystem::OnLogout() {
    if (!IsCommonAuthEnabled() || GetCommonAuthMode() != 1) return;
    HSharedLoginSettings settings = ReadSharedLoginSettings(GetDataStores().GetMainRoot());
    HSharedLogin(*this, *this, settings).IssueOpenAuthLogoutCookie();
}

// The counterpart of OnLogout, with one more condition: without a login user no login cookie is
// issued.
void HDBSystem::AfterLogin() {
    if (!IsCommonAuthEnabled() || GetCommonAuthMode() != 1 || GetLoginUser() == nullptr) return;
    HSharedLoginSettings settings = ReadSharedLoginSettings(GetDataStores().GetMainRoot());
    HSharedLogin(*this, *this, settings).IssueOpenAuthLoginCookie();
}

void HDBSystem::WriteUserHeader() {
    HObject* user = GetLoginUser();
    std::string line = user != nullptr ? FormatHeaderLine("X-Torvik-User", std::to_string(GetLoggedInUserId()))
                                       : FormatHeaderLine("X-TorvikLogin", "1");
    // Among the header lines, so that it survives an error page and stays out of a command-line
    // job's output.
    GetRequest().GetResponse().PutHeaderText(line);
}

// ---- single login

bool HDBSystem::IsSingleLoginInstalled() {
    // A negative value means not yet looked up. The file system is asked once and the answer kept,
    // so a marker added later goes unnoticed by this object.
    if (m_singleLoginInstalled < 0) {
        HString marker;
        marker.Format("%s%s/%s", GetProgramDirectory().c_str(), "tk5/module", "Tolva");
        m_singleLoginInstalled = FileExists(marker.GetText()) && !IsDirectory(marker.GetText()) ? 1 : 0;
    }
    return m_singleLoginInstalled != 0;
}

// Opens the sibling's session under the identifier in this system's own cookie. It reads the
// cookie directly because GetSession itself calls this method. A session once opened is reused
// until CloseSession; a failed attempt is tried again at the next call.
HSession* HDBSystem::GetSingleLoginSession() {
    if (!IsSingleLoginInstalled()) return nullptr;
    if (m_singleLoginSession) return m_singleLoginSession.get();
    std::string id;
    if (!GetSessionCookie(id) || id.empty()) return nullptr;
    m_singleLoginSession.reset(HSession::Open(GetSessionManager(), id, GetProgramDirectory() + "tk5/session",
                                              m_request != nullptr ? &m_request->GetArgs() : nullptr));
    return m_singleLoginSession.get();
}

// Leaves an entry in a session in the sibling's folder, saying where to return after the login.
// The argument "_redirect", which the return address carries, keeps the returning request from
// preparing another.
void HDBSystem::PrepareSingleLogin() {
    if (!IsSingleLoginInstalled() || GetRequest().GetArgs().FindByName("_redirect") != nullptr) return;
    std::string folder = GetProgramDirectory() + "tk5/session";
    std::string id;
    std::unique_ptr<HSession> session;
    if (GetRequest().GetCookies().GetCookie("PXSINGLELOGIN", id) && !id.empty())
        session.reset(HSession::Open(GetSessionManager(), id, folder, &GetRequest().GetArgs()));
    // Also reached when the cookie names a session that no longer opens; only a newly made session
    // needs a cookie.
    if (!session) {
        session.reset(HSession::Create(GetSessionManager(), folder, ""));
        if (session) {
            std::string cookie = "PXSINGLELOGIN=" + session->id;
            std::string scriptDirectory;
            if (GetScriptDirectory(scriptDirectory)) cookie += "; path=" + scriptDirectory + "/";
            m_singleLoginCookie.SetString(cookie.c_str(), static_cast<int32_t>(cookie.size()));
        }
    }
    if (!session) {
        m_singleLoginEntry.Clear();
        return;
    }
    HObject* list = GetChildObject(session->GetRoot(), "SingleLogin", kKindCollection, "List");
    HObject* entry = CreateObjectOfClass("Object", list);
    AsCollection(list)->Add(entry);
    HValue text;
    text.SetString("Tolva");
    entry->SetProperty("ProductName", text);
    const char* query = std::getenv("QUERY_STRING");
    // The original query is kept behind the marker: "page=Start" becomes
    // "?_redirect=1&page=Start".
    std::string url = std::string(m_server != nullptr ? m_server->GetProgramFileName() : "") + "?_redirect=1&" +
                      (query != nullptr ? query : "");
    text.SetString(url.c_str(), static_cast<int32_t>(url.size()));
    entry->SetProperty("RedirectURL", text);
    HSession::Save(session.get());
    // The entry's number is read while the session that holds the entry is still open.
    m_singleLoginEntry.SetLong(static_cast<int32_t>(entry->GetID()));
    HSession::Close(session.get());
    session.reset();
    // This system's own session goes last, with its file and cookie.
    DropSession(true);
}
