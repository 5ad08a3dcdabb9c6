// The worlds of the fuzz targets over libraries: a program directory of its own (removed at
// exit), the "DB" and "Profile" roots in a store kept in memory and the request behind the
// model's door played by the tests' stand-in, with the libraries open for writing
// (HLibraryWorld); for the targets that post page forms, a whole request with its arguments and
// uploads behind the door instead (HRequestWorld). And the turning of input lines into request
// arguments and uploads.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/library_services.h"
#include "model/maintenance.h"
#include "model/model_classes.h"
#include "objstore/database.h"
#include "server/db_server.h"
#include "server/maintenance.h"
#include "server/request.h"
#include "server/request_body.h"
#include "tests/objstore/memory_store.h"
#include "tests/support/model_services.h"
#include "tests/support/model_system.h"
#include "tktools/args.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace fuzz {

[[noreturn]] inline void Fail() { std::abort(); }

inline constexpr time_t kWorldNow = 1700000000;

struct HLibraryWorld {
    // name: the start of the program directory's name below /tmp. loggedIn: a "User" root logs
    // in (with no session id), whose drafts are kept in his profile.
    HLibraryWorld(const char* name, bool loggedIn) : directory(MakeProgramDirectory(name)), services(directory, kWorldNow) {
        if (store.Create("mem", kStoreReadWrite, nullptr) != 1) Fail();
        db = store.CreateObject("Object");
        profile = store.CreateObject("Object");
        if (store.SetRootChild("DB", db) != 1 || store.SetRootChild("Profile", profile) != 1) Fail();
        db->SetProperty("Version", "8.0");
        if (loggedIn && (store.SetRootChild("User", user = store.CreateObject("Object")) != 1)) Fail();
        services.AddNamedObject("DB", db);
        services.AddNamedObject("Profile", profile);
        services.LogIn(user);
        services.OpenLibrariesForWriting();
    }

    // Runs the file actions the input queued; a refusal outside the documented codes is a
    // finding.
    void RunFileActions(const std::set<int32_t>& documented) {
        try {
            HDBLibraryServices::Require().GetFileActions().RunFileActions();
        } catch (const HServerException& e) {
            if (!documented.contains(e.GetCode())) Fail();
        }
    }

    static std::string MakeProgramDirectory(const char* name) {
        std::string pattern = std::string("/tmp/") + name + "XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) Fail();
        s_directory = pattern + "/";
        std::atexit([] { std::filesystem::remove_all(s_directory); });
        for (const char* sub : {"tva/file", "tva/data/db", "tva/tmp"})
            if (!MakeDirectory((s_directory + sub).c_str(), 1)) Fail();
        return s_directory;
    }

    static inline std::string s_directory;
    HDBModelRegistrars registrars;
    std::string directory;
    HMemoryStore store;
    // Declared after the store: what the request made goes before the objects it reads.
    HModelServices services;
    HPersist* db = nullptr;
    HPersist* profile = nullptr;
    HPersist* user = nullptr;
};

struct HRequestWorld : HLibraryWorld {
    HRequestWorld(const char* name, bool loggedIn) : HLibraryWorld(name, loggedIn) {
        system.m_db = AsTarget(db);
        system.m_profile = AsTarget(profile);
        system.SetRequestTime(kWorldNow);
        server.SetProgramDirectory(directory);
        system.Attach(server);
        if (user != nullptr) server.GetRequest().SetLogin(user, "");
        server.GetRequest().GetUploads().SetTempFolder(directory + "tva/tmp");
        system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBLibraryServices::Install(&GetRequestLibraryServices());
    }
    ~HRequestWorld() { HDBLibraryServices::Install(&services); }

    // Puts an upload of the bytes as the file name under the argument name fid, read from a
    // multipart body as a POST brings it.
    void ReadUpload(const std::string& fid, const std::string& name, const std::string& bytes) {
        static const std::string kBoundary = "--fUzZbOuNd";
        const std::string body = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + fid +
                                 "\"; filename=\"" + name + "\"\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--\r\n";
        const std::string path = directory + "body";
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) Fail();
        ::lseek(fd, 0, SEEK_SET);
        HRequestBody reader(fd, static_cast<int64_t>(body.size()));
        server.GetRequest().GetUploads().Read(reader, "--" + kBoundary);
        ::close(fd);
    }

    HModelTestSystem system;
    HDBServer server{system};
};

// The program's converter as installed until earlier versions are converted: the current
// version passes as it is, any other is refused.
struct HCurrentVersionOnly : HDBLibraryConverter {
    void ConvertLibrary(HObject* inner) override {
        if (inner == nullptr || !IsCurrentDataVersion(inner->GetProperty("Version")))
            throw HServerException(HErrorCode::kNotBuilt);
    }
};

// Calls f(name, text) for every line "name=text" of the input (a line without '=' is a name
// with an empty text).
template <class F>
void ForEachInputLine(const std::string& input, F&& f) {
    for (size_t start = 0; start < input.size();) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        f(line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
}

// The request argument name with the value that the text parses to.
inline void AddArgument(HRequest& request, const std::string& name, const std::string& text) {
    HValue value;
    value.Parse(text.c_str(), static_cast<int32_t>(text.size()));
    request.GetArgs().Add(name).SetValue(value);
}

// "#n" at the start of a text (n of up to three digits): the id of the n-th of fields (mod
// their count) in its place; any other text as it is. Lets a corpus name fields whose ids the
// store decides.
inline std::string WithFieldIds(const std::vector<int32_t>& fields, const std::string& text) {
    if (fields.empty() || text.size() < 2 || text[0] != '#' || text[1] < '0' || text[1] > '9') return text;
    int32_t position = 0;
    size_t end = 1;
    for (; end < text.size() && end < 4 && text[end] >= '0' && text[end] <= '9'; ++end)
        position = position * 10 + (text[end] - '0');
    return std::to_string(fields[static_cast<size_t>(position) % fields.size()]) + text.substr(end);
}

// Adds the call arguments of "a|b|c": each part `special` does not turn into a value (it
// answers false) is parsed, with "#n" as the n-th field's id.
template <class Special>
void AddCallArguments(HArgs& call, const std::vector<int32_t>& fields, const std::string& text, Special special) {
    for (size_t start = 0; start <= text.size();) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        const std::string part = text.substr(start, bar - start);
        start = bar + 1;
        HValue value;
        if (!special(part, value)) {
            const std::string typed = WithFieldIds(fields, part);
            value.Parse(typed.c_str(), static_cast<int32_t>(typed.size()));
        }
        call.Add(value);
        if (bar == text.size()) break;
    }
}

// Calls a page object's method; a refusal must carry one of the documented codes. A draft key
// that "MakeDraft" answers is kept for the next calls.
template <class Command>
void CallDocumented(Command& command, const std::string& method, HArgs& call, const std::set<int32_t>& documented,
                    std::string& key) {
    try {
        const HValue& answer = command.Call(method.c_str(), call);
        if (method == "MakeDraft" && !answer.IsEmpty()) key = answer.AsString();
    } catch (const HServerException& e) {
        if (!documented.contains(e.GetCode())) {
            std::fprintf(stderr, "%s: undocumented error %d\n", method.c_str(), e.GetCode());
            Fail();
        }
    }
}

}  // namespace fuzz
