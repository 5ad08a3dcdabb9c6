// A wired process whose templates run in the test: the real "Command" and "x" reached through
// the application's system object, over a program directory of the test's own, with the
// request's arguments given by the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/wiring.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "objstore/object_lookups.h"
#include "script/reference_map.h"
#include "script/script_items.h"
#include "script/script.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tests/server/store_fixture.h"
#include "tests/support/temp_folder.h"
#include "tktools/cfxfile.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace pagetest {

using Arguments = std::vector<std::pair<std::string, HValue>>;

struct PageResult {
    std::string page;
    int32_t error = 0;  // the code of what the template raised; 0 when it ran through
    std::string pageName;  // a page name it raised
};

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.path().string() + "/";
        for (const char* sub : {"tva/file/DB/File", "tva/data", "tva/session", "tva/tmp"})
            ASSERT_EQ(MakeDirectory((program + sub).c_str(), 1), 1) << sub;
        process.server.SetProgramDirectory(program);
        process.system.Attach(process.server);
    }
    void TearDown() override {
        // The process outlives the test: a login made here must not reach the next one.
        process.server.GetRequest().SetLogin(nullptr, "");
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
        // Object variables a template bound point into this test's stores, which close here;
        // the subs it defined are its own.
        GetReferenceMap().RemoveAll();
        GetScriptSubMap().RemoveAll();
        process.system.Close();
    }
    HCGIArgs& Args() { return process.server.GetRequest().GetArgs(); }
    // The main store "db.odb" with an empty "DB" root, as an installation has it, open for
    // writing.
    HObject* MakeMainRoot() {
        MakeTestStore(program + "tva/data/db.odb", {"DB"});
        process.system.OpenForWriting(StoreWriteSlot::DB);
        return process.system.GetObject("DB");
    }
    // Logs the request in as a user object of its own (below the main root, made at the first
    // call) and answers the key text with his mark: a draft key is its maker's only.
    std::string OwnDraftKey(const std::string& key) {
        HObject* user = GetChildObject(process.system.GetObject("DB"), "DraftUser", 0, "Object");
        process.server.GetRequest().SetLogin(user, "");
        return key + "-u" + std::to_string(AsPersist(user)->GetID());
    }
    // MakeMainRoot, then a library of the name in the root folder with its store, open for
    // writing; its number in number, its inner object returned.
    HObject* MakeRootLibrary(const char* name, int32_t& number) {
        MakeMainRoot();
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", name);
        number = static_cast<int32_t>(entry->GetID());
        return CreateDatabaseInner(entry);
    }
    void SetArgs(const Arguments& arguments) {
        Args().RemoveAll();
        for (const auto& [name, value] : arguments) Args().Add(name).SetValue(value);
    }
    // Runs the template text with the arguments; the page it wrote.
    PageResult Run(const std::string& text, const Arguments& arguments = {}) {
        SetArgs(arguments);
        return RunKeepingArgs(text);
    }
    PageResult RunKeepingArgs(const std::string& text) {
        HScript& script = GetScript();
        script.m_root.RemoveAll();
        script.m_bodyBegun = script.m_footerDone = script.m_bodyTagWritten = 0;
        script.m_includeDepth = script.m_subCallDepth = script.m_runDepth = 0;
        script.m_server = &process.server;
        script.m_system = &process.system;
        HResponse& out = process.server.GetRequest().GetResponse();
        out.ResetOutput();
        out.BeginOutputBuffering(true, 0);
        // "page.html", and in a process forked by the test a file of its own: children run
        // templates at once, and one that truncates a shared file makes another load an empty page.
        const std::string page =
            program + (getpid() == m_testProcess ? std::string("page.html") : "page-" + std::to_string(getpid()) + ".html");
        WriteFileBytes(page, text);
        PageResult result;
        try {
            HStdioFile file;
            HFileException status;
            EXPECT_TRUE(file.Open(page.c_str(), OpenRead | OpenText, &status));
            script.Load(file);
            file.Close();
            script.Run();
        } catch (const HServerException& e) {
            result.error = e.GetCode();
        } catch (const HToolsException& e) {
            result.error = e.GetCode();
        } catch (const char* page) {
            result.pageName = page;
        }
        result.page = out.GetPageText();
        return result;
    }
    // The text of an argument after a run ("<none>" when it is missing).
    std::string Arg(const char* name) {
        HValue* v = Args().FindValue(name);
        return v == nullptr ? "<none>" : v->IsEmpty() ? "" : v->AsString();
    }

    TempFolder folder;
    std::string program;
    HProcess process;

private:
    const pid_t m_testProcess = getpid();
};

}  // namespace pagetest
