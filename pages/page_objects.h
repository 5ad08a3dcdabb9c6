// The page objects of templates: "Command" with its sub-objects, the page helper "x", the
// page resource and "TKApi". They reach the server through the system object; app/ hands them
// to the system object by name at start-up. Sub-objects answer as their subsystems arrive.
#pragma once

#include "objstore/dispatch.h"
#include "objstore/object.h"

// "TKApi": the API object of templates; its methods arrive with the API logins.
class HTKApiCommand : public HObject {};

// "Command": the root of the page objects. It holds its sub-objects by value and hands them
// out by name in the order the system compares them; a name whose object is not built yet
// answers null, as an unknown name does.
class HDBCommand : public HObject {
public:
    HObject* GetObject(const char* name) override;

    HTKApiCommand& TKApi() { return m_tkApi; }

private:
    HObject* NotBuiltObject() { return nullptr; }
    HObject* TKApiObject() { return &m_tkApi; }
    HObject* StringObject();
    HObject* RichTextObject();

    HTKApiCommand m_tkApi;
};

// "x": the page helper of templates; its names arrive with the page helper's own work.
class HDBPager : public HObject {};

// The page-resource singleton of the server.
class HDBTolvaPageResource : public HObject {};

HDBTolvaPageResource& GetPageResource();
