// One library, "Orders", on its store file in the benchmarks' request world (bench/
// request_world.h), with the frame and the system object wired to the interpreter and the
// process's value getters installed: what the programs need that write pages through the record
// viewers (the browser test's page, the tag-viewer benchmark).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/request_world.h"
#include "model/records.h"
#include "query/value_getters.h"
#include "script/script.h"

struct HLibraryWorld : HBenchRequestWorld {
    // folder: the program directory, ending in "/"; made when missing.
    explicit HLibraryWorld(const std::string& folder) : HBenchRequestWorld(folder) {
        server.SetProgramFileName("db");
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        HDBValueGetterFactory::Slot::Install(&getters);
        library = MakeLibrary("Orders");
    }
    ~HLibraryWorld() {
        if (HDBValueGetterFactory::Slot::Get() == &getters) HDBValueGetterFactory::Slot::Install(nullptr);
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HResponse& Page() { return server.GetRequest().GetResponse(); }
    // An empty file where the attachment of the record and field is kept.
    void Attach(int32_t record, int32_t fid) {
        HString path;
        BuildAttachmentPath(path, library, record, fid);
        std::filesystem::create_directories(std::filesystem::path(path.GetText()).parent_path());
        std::fclose(std::fopen(path.GetText(), "wb"));
    }

    HDBValueGetterFactory getters;
    int32_t library = 0;
};
