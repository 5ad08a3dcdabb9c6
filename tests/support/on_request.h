// A library-model fixture (tests/model/model_fixture.h and those built on it) with a whole
// request behind the model's door instead of the small stand-in: the application's system object
// and frame over the fixture's program directory and main store, the frame's request (its
// arguments, uploads, cookies and response), for the tests of what reads the request itself
// (record forms, viewers, pages).
#pragma once

#include "app/library_services.h"
#include "objstore/dispatch.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tests/model/model_fixture.h"
#include "tests/support/model_system.h"
#include "tests/server/test_env.h"

template <class Fixture>
class OnRequest : public Fixture {
protected:
    OnRequest() {
        system.SetRequestTime(kModelNow);
        server.SetProgramDirectory(this->programDirectory);
        system.Attach(server);
        HDBLibraryServices::Install(&GetRequestLibraryServices());
    }
    ~OnRequest() override { HDBLibraryServices::Install(&this->services); }

    void SetRequestTime(time_t now) override { system.SetRequestTime(now); }
    void AddNamedObject(const char* name, HObject* object) override {
        if (IsName(name, "DB")) {
            system.m_db = object;
        } else if (IsName(name, "Profile")) {
            system.m_profile = object;
        } else {
            system.AddNamedObject(name, object);
        }
    }
    void LogIn(HObject* user) override { request.SetLogin(user, ""); }

    ScopedCgiEnv env{};
    HModelTestSystem system;
    HDBServer server{system};
    HRequest& request = server.GetRequest();
};
