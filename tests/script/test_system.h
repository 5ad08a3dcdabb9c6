// A small system object for running templates outside a request: named objects "Obj" (an
// object with properties and the methods Echo, Count and Self), "Items" (a vector of values) and
// "Rows" (a collection of three objects with "Name", "Private" and "GID"), the same with the page
// objects' "Command", a server whose template folder is a given folder, and a helper that loads,
// runs and returns the page.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "pages/page_objects.h"
#include "script/reference_map.h"
#include "script/script.h"
#include "server/server.h"
#include "server/system.h"
#include "tktools/args.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace testsys {

class PropertyObject : public HObject {
public:
    explicit PropertyObject(uint32_t id = 0) : m_id(id) {}
    uint32_t GetID() override { return m_id; }
    const HValue& GetProperty(const char* name) override {
        for (auto& p : m_props)
            if (::strcasecmp(p.first.c_str(), name) == 0) return p.second;
        return HValue::Empty();
    }
    void SetProperty(const char* name, const HValue& value) override {
        for (auto& p : m_props)
            if (::strcasecmp(p.first.c_str(), name) == 0) {
                p.second = value;
                return;
            }
        m_props.emplace_back(name, value);
    }
    void RemoveProperty(const char* name) override {
        for (auto it = m_props.begin(); it != m_props.end(); ++it)
            if (::strcasecmp(it->first.c_str(), name) == 0) {
                m_props.erase(it);
                return;
            }
    }
    // Echo joins its arguments with "|"; Count answers the number of arguments; Self the object.
    const HValue& Call(const char* name, HArgs& args) override {
        static HValue result;
        if (::strcasecmp(name, "Echo") == 0) {
            // Joined in the system's own strings, so that a text too large to hold fails as
            // the interpreter's own texts do.
            HString joined;
            for (int32_t i = 0; i < args.GetCount(); ++i) {
                if (i) joined += "|";
                joined += args.GetAt(i).AsString();
            }
            result.SetString(joined);
        } else if (::strcasecmp(name, "Count") == 0) {
            result.SetLong(args.GetCount());
        } else if (::strcasecmp(name, "Self") == 0) {
            result.SetPointer(static_cast<HObject*>(this));
        } else {
            result.Clear();
        }
        return result;
    }

private:
    uint32_t m_id;
    std::vector<std::pair<std::string, HValue>> m_props;
};

class VectorObject : public HObject {
public:
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(&m_values) : nullptr; }
    HArgs m_values;
};

class CollectionObject : public HObject, public HCollection, public HIterator {
public:
    void* QueryKind(int32_t kind) override { return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr; }
    int32_t GetCount() override { return static_cast<int32_t>(m_members.size()); }
    bool IsEmpty() override { return m_members.empty(); }
    HIterator* GetIterator() override {
        m_cursor = 0;
        return this;
    }
    bool HasMore() override { return m_cursor < m_members.size(); }
    HObject* Next() override { return m_members.at(m_cursor++).get(); }
    HObject* GetHead() override { return m_members.empty() ? nullptr : m_members.front().get(); }
    HObject* GetTail() override { return m_members.empty() ? nullptr : m_members.back().get(); }
    HObject* GetByID(int32_t id) override {
        for (auto& m : m_members)
            if (static_cast<int32_t>(m->GetID()) == id) return m.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<PropertyObject>> m_members;
    size_t m_cursor = 0;
};

class TestSystem : public HSystem {
public:
    TestSystem() {
        HValue v;
        v.SetString("first");
        m_obj.SetProperty("Name", v);
        v.SetLong(3);
        m_obj.SetProperty("Size", v);
        v.SetString("<b>\"bold\" & 'q'</b>");
        m_obj.SetProperty("Markup", v);
        for (const char* s : {"red", "green", "blue"}) {
            v.SetString(s);
            m_items.m_values.Add(v);
        }
        const char* names[] = {"alpha", "beta", "gamma"};
        for (int i = 0; i < 3; ++i) {
            auto row = std::make_unique<PropertyObject>(static_cast<uint32_t>(10 + i));
            v.SetString(names[i]);
            row->SetProperty("Name", v);
            v.SetLong(i == 1 ? 1 : 0);
            row->SetProperty("Private", v);
            v.SetLong(7);
            row->SetProperty("GID", v);
            m_rows.m_members.push_back(std::move(row));
        }
    }
    HObject* GetObject(const char* name) override {
        if (::strcasecmp(name, "Obj") == 0) return &m_obj;
        if (::strcasecmp(name, "Items") == 0) return &m_items;
        if (::strcasecmp(name, "Rows") == 0) return &m_rows;
        return nullptr;
    }

    PropertyObject m_obj;
    VectorObject m_items;
    CollectionObject m_rows;
};

// The same with "Command": the page objects' "Command".
class CommandSystem : public TestSystem {
public:
    HObject* GetObject(const char* name) override {
        if (IsName(name, "Command")) return &m_command;
        return TestSystem::GetObject(name);
    }
    HDBCommand m_command;
};

class TestServer : public HServer {
public:
    const char* GetTemplateFolder() override { return ""; }
    void PrintFooter() override { Output().PutPageText("[footer]"); }
    void SetHtmlPage(bool on) { m_htmlPage = on ? 1 : 0; }
};

// The state that templates leave behind, cleared between runs: the server's request (its
// arguments and page) and the interpreter's process-wide maps. The interpreter is attached to
// the server, so that arguments added before a run are the template's variables.
inline void ResetTemplateState(TestServer& server) {
    HCGIArgs& args = server.GetRequest().GetArgs();
    args.RemoveAll();
    args.SetSortedMode(false);
    GetReferenceMap().RemoveAll();
    GetScriptSubMap().RemoveAll();
    SetCsvOutput(false);
    SetFileOutput(false);
    HScript& script = GetScript();
    script.m_root.RemoveAll();
    script.m_bodyBegun = script.m_footerDone = script.m_bodyTagWritten = 0;
    script.m_includeDepth = script.m_subCallDepth = script.m_runDepth = 0;
    script.SetLoopPassLimit(0);
    script.m_server = &server;
    HResponse& out = server.GetRequest().GetResponse();
    out.ResetOutput();
    out.BeginOutputBuffering(true, 0);
}

struct RunResult {
    std::string page;
    int32_t error = 0;  // the code of a tools exception or bare number, 0 when the run ended
};

// Loads and runs folder/page against the system and server; the page text written.
inline RunResult RunPage(TestServer& server, TestSystem& system, const std::string& folder, const std::string& page) {
    HScript& script = GetScript();
    std::string directory = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    server.SetProgramDirectory(directory);
    script.m_server = &server;
    script.m_system = &system;
    RunResult result;
    try {
        HStdioFile file;
        HFileException status;
        std::string path = directory + page;
        if (!file.Open(path.c_str(), OpenRead | OpenText, &status)) throw HServerException(404);
        script.Load(file);
        file.Close();
        script.Run();
    } catch (const HToolsException& e) {
        result.error = e.GetCode();
    } catch (int32_t code) {
        result.error = code;
    } catch (const HException&) {
        // What the request cycle turns into its general error (no memory, bad argument).
        result.error = -1;
    }
    result.page = server.GetRequest().GetResponse().GetPageText();
    return result;
}

}  // namespace testsys
