// The page objects of templates: "Command" with its sub-objects, the page helper "x", the
// page resource and "TKApi". They reach the server through the system object; app/ hands them
// to the system object by name at start-up. Sub-objects answer as their subsystems arrive.
#pragma once

#include "objstore/object.h"

// "Command": sub-objects by name; those not built yet answer null.
class HDBCommand : public HObject {
public:
    HObject* GetObject(const char* name) override;
};

// "x": the page helper of templates.
class HDBPager : public HObject {};

// "TKApi": the API object of templates.
class HTKApiCommand : public HObject {};

// The page-resource singleton of the server.
class HDBTolvaPageResource : public HObject {};

HDBTolvaPageResource& GetPageResource();
