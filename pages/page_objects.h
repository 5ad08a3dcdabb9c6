// The page objects of templates: "Command" with its sub-objects, the page helper "x", the
// page resource and "TKApi". They reach the server through the system object; app/ hands them
// to the system object by name at start-up. Sub-objects answer as their subsystems arrive.
#pragma once

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "server/csv_objects.h"

class HDBSystem;

// "TKApi": the API object of templates; its methods arrive with the API logins.
class HTKApiCommand : public HObject {};

// "Command": the root of the page objects. It holds its sub-objects by value and hands them
// out by name in the order the system compares them; a name whose object is not built yet
// answers null, as an unknown name does.
class HDBCommand : public HObject {
public:
    HObject* GetObject(const char* name) override;
    const HValue& Call(const char* name, HArgs& args) override;

    // The system object whose request the page objects read; the process wiring attaches it
    // (a live name that needs it raises kNotWired without).
    void Attach(HDBSystem* system) { m_system = system; }
    HTKApiCommand& TKApi() { return m_tkApi; }

private:
    HObject* NotBuiltObject() { return nullptr; }
    HObject* TKApiObject() { return &m_tkApi; }
    HObject* StringObject();
    // "CSVFile": the uploaded CSV draft of the request's key "SSID", from its first row again on
    // every reach; null without a key or for one whose file path could leave the draft folder.
    HObject* CSVFileObject();
    HObject* RichTextObject();
    // The login user's password changes ("Password", "Retype"): kPasswordChangeDenied while the
    // users come from the connected Ombrel data or changes are denied. "ChangePassword" is the
    // password-limit page's ("Cancel" keeps the password); "ChangePasswordLimit" then clears the
    // session's "PasswordLimit".
    const HValue& ChangePasswordMethod(HArgs& args);
    const HValue& ChangePasswordLimitMethod(HArgs& args);
    HDBSystem& RequirePasswordChange();

    HDBSystem* m_system = nullptr;
    HTKApiCommand m_tkApi;
    HDBCSVRows m_csvRows;
};

// "x": the page helper of templates; its names arrive with the page helper's own work.
class HDBPager : public HObject {};

// The page-resource singleton of the server.
class HDBTolvaPageResource : public HObject {};

HDBTolvaPageResource& GetPageResource();
