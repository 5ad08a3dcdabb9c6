// A program folder with real store files, and children that hold a store while the test waits.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "objstore/target.h"
#include "server/cgi_args.h"
#include "server/store_open.h"
#include "tests/support/raised_code.h"
#include "tests/support/temp_folder.h"
#include "tktools/directory.h"

// Makes a store at path holding root children with the given names.
inline void MakeTestStore(const std::string& path, std::initializer_list<const char*> children = {}) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, &status), 1) << path << " cause " << status.GetCause();
    for (const char* name : children) {
        HPersist* child = store.CreateObject("Object");
        store.SetRootChild(name, child);
        // A main store of this version, as the program makes one.
        if (std::string(name) == "DB") child->SetProperty("Version", "8.0");
    }
    ASSERT_EQ(store.Commit(1), 1);
}

inline bool StoreHasChild(const std::string& path, const char* name) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadOnly, &status, 0, 0)) return false;
    return store.GetRootChild(name) != nullptr;
}

inline std::string StoreNameArgument(HCGIArgs& args) {
    HValue* value = args.FindValue("ODBName");
    return value ? value->AsString() : "<none>";
}

// A forked child that opens a file store in a mode and keeps it until the test ends it.
class StoreHolder {
public:
    StoreHolder(const std::string& path, int32_t mode) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(m_release) != 0) throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(m_release[1]);
            HOdbDatabase store(0x10000, 4096);
            HFileException status;
            char ok = store.Open(path.c_str(), mode, &status, 0, 0) ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(3);
            char c;
            while (read(m_release[0], &c, 1) < 0) {}
            _exit(0);
        }
        close(ready[1]);
        close(m_release[0]);
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c != 'y') m_failed = true;
        close(ready[0]);
    }
    ~StoreHolder() { Release(); }
    bool Holding() const { return !m_failed; }
    void Release() {
        if (m_pid <= 0) return;
        close(m_release[1]);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_failed = false;
};

// A program folder with "tva/data" and a request's stores on it; waits are one second.
class StoreRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.path().string() + "/";
        ASSERT_EQ(MakeDirectory((program + "tva/data/db").c_str(), 1), 1);
        StoreRequestContext& context = stores.GetContext();
        context.programDirectory = program;
        context.waitSecondsOverride = 1;
        stores.SetFreeSpaceFunction(nullptr);
        context.args = &args;
    }
    std::string DataPath(const std::string& name) const { return program + "tva/data/" + name; }

    TempFolder folder;
    std::string program;
    HCGIArgs args;  // the request's arguments, where "ODBName" is left
    HRequestStores stores;
};

