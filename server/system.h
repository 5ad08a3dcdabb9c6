// The system object ("System" in templates) at its base level: the request's time and error
// code, the template objects it holds ("Cookie", "Env", "Perf", the calendars), its methods,
// and the operations the application's system object fills in. It holds no service of its
// own: the application's system object composes them (db_system.h). Objects of higher layers
// ("Command", "x", ...) are handed in by name by the process wiring (app/).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "server/calendar.h"
#include "server/content_types.h"
#include "tktools/cfx.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

class HDBSystem;
class HFile;
class HRequest;
class HServer;
class HSystem;
namespace platform {
class TextModeOutput;
}

// "Cookie": request cookies as typed values; assignments set cookies.
class HCookieObject : public HObject {
public:
    explicit HCookieObject(HSystem& system) : m_system(system) {}
    const HValue& GetProperty(const char* name) override;
    void SetProperty(const char* name, const char* text) override;
    void SetProperty(const char* name, const HValue& value) override;

private:
    HSystem& m_system;
    HAnswer m_answer;
};

// "Env": environment variables, the browser tests and the program's folders.
class HEnv : public HObject {
public:
    explicit HEnv(HSystem& system) : m_system(system) {}
    const HValue& GetProperty(const char* name) override;

private:
    const HValue& DocumentRootProperty();
    // A browser test's answer: true, or the empty value (never false).
    template <bool (*Test)()>
    const HValue& BrowserProperty();
    const HValue& AllProperty();
    const HValue& DirProperty();
    const HValue& AppDataDirProperty();
    const HValue& EscapedVariableProperty(const char* name);
    const HValue& QueryStringProperty() { return EscapedVariableProperty("QUERY_STRING"); }
    const HValue& RefererProperty() { return EscapedVariableProperty("HTTP_REFERER"); }

    HSystem& m_system;
    HAnswer m_answer;
};

// "Perf": a stopwatch for templates.
class HPerfObject : public HObject {
public:
    const HValue& Call(const char* name, HArgs& args) override;

private:
    const HValue& StartMethod(HArgs& args);
    const HValue& UpdateMethod(HArgs& args);
    const HValue& ElapseMethod(HArgs& args);

    HStopwatch m_start, m_last, m_previous;
    HAnswer m_answer;
};

class HSystem : public HObject {
public:
    HSystem();
    ~HSystem() override;
    HSystem(const HSystem&) = delete;
    HSystem& operator=(const HSystem&) = delete;

    // The web database's system, or null: what a dynamic cast answers, without the walk of
    // the class tree that each line of the operation log paid several times.
    virtual HDBSystem* AsDBSystem() { return nullptr; }

    const HValue& GetProperty(const char* name) override;
    void SetProperty(const char* name, const char* text) override;
    void SetProperty(const char* name, const HValue& value) override;
    HObject* GetObject(const char* name) override;
    const HValue& Call(const char* name, HArgs& args) override;

    // Learns the frame and the request it serves (the frame calls it before reading the
    // request). Every template object of the system reads the request through it.
    void Attach(HServer& server);
    // The frame's program directory (ending in a separator); empty without a frame. A reference:
    // the store accessors ask for it hundreds of times a page.
    const std::string& GetProgramDirectory() const;
    // The request attached; raises HInvalidArgumentException when there is none.
    HRequest& GetRequest();

    virtual void BeginRequest() {}
    // After the template: the commit of what the request changed (none at this level).
    virtual void Commit() {}
    // At the end of every request, failed or not (nothing to close at this level).
    virtual void Close() {}
    virtual int32_t CanReadObject(HObject* object, const char* name) { return 1; }
    virtual int32_t FlushPageChunk() { return 0; }
    virtual HObject* CreateObjectInStore(const char* classTag, const char* storeName) { return nullptr; }
    // No store is known by name at any level of the system object, so no object is found:
    // the template method "GetObject" answers the empty value.
    HObject* GetObjectById(uint32_t id, const char* storeName, int32_t number) { return nullptr; }
    // The root object of the request's session ("Session"); null without one.
    virtual HObject* GetSessionObject() { return nullptr; }

    // 1 to keep the object in a filtered for-each loop. For the word "Group" an object whose
    // "Private" property is not 0 is kept only when the user belongs to the group of its "GID".
    virtual int32_t FilterObject(HObject* object, const char* word);
    // Whether the logged-in user belongs to the group (no user: false).
    virtual bool IsUserInGroup(int32_t groupId) { return false; }
    // Whether a command-line job runs instead of a web request.
    virtual bool HasCommandLineJob() { return false; }
    // The weekday that starts a week (0 Sunday to 6 Saturday), for the week steps of dates.
    virtual int32_t GetFirstDayOfWeek() { return 0; }

    // A template object of a higher layer, answered by name (ASCII case ignored).
    void AddNamedObject(const char* name, HObject* object);

    int32_t GetErrorLine() const { return m_errorLine; }
    void SetErrorLine(int32_t line) { m_errorLine = line; }
    int32_t GetError() const { return m_error; }
    void SetError(int32_t code) { m_error = code; }
    time_t GetRequestTime() const { return m_requestTime; }
    const HDateTime& GetRequestDateTime() const { return m_requestDateTime; }
    // For tests: every "now" of the system object.
    void SetRequestTime(time_t t);
    int32_t GetHoliday() const { return m_holiday; }
    int32_t IsReadOnly() const { return m_readOnly; }
    int32_t IsRestoreMode() const { return m_restoreMode; }

    HServer* m_server = nullptr;
    HRequest* m_request = nullptr;
    const char* m_version = "8.1";
    const char* m_build = "2";

    // Sends a stored attached file as the whole response: the response so far goes out, then a
    // "Content-Type" line (mainType, "/" and subType; "text/plain" without a type; control
    // characters dropped), "X-Content-Type-Options: nosniff", a blank line and the file's bytes.
    // The file is program directory + "tva/file" + "/" + the given parts (second or third may be
    // empty; both empty sends nothing). A part that could leave its folder (a separator, "..",
    // a control byte), or a file that is missing or not below "tva/file", sends the header only.
    void StreamDataFile(const std::string& mainType, const std::string& subType, const std::string& first,
                        const std::string& second, const std::string& third);
    // Sends a file as the whole response ("Download", "Export"): the "X-Content-Type-Options"
    // and "X-Frame-Options" lines not written yet and everything buffered go out, buffering ends
    // and the frame writes no further header; then, in binary mode, "Content-Type: " with
    // contentType ("text/plain" when it is empty or the file is not open; control characters
    // written as spaces), a blank line and the file's bytes from where it stands. A file that is
    // not open sends the header alone. The file is closed.
    void WriteFileResponse(const std::string& contentType, HFile& file);
    // The start of every file response: what is buffered goes out, buffering ends, no further
    // header follows; standard output in binary mode. The caller writes the rest (a template
    // that wrote its own headers, the bytes of several files), then puts text mode back.
    platform::TextModeOutput& BeginFileResponse();

protected:
    // "FileLink": a link to an attached file, and its type text.
    const HValue& FileLink(HArgs& args);
    // A child object of this level's own names; found tells whether name is one of them (whose
    // object may still be null).
    HObject* FindOwnObject(const char* name, bool& found);

    int32_t m_error = 0;
    int32_t m_errorLine = -1;
    int32_t m_readOnly = 0;
    time_t m_requestTime = 0;
    HDateTime m_requestDateTime{};
    HCookieObject m_cookie{*this};
    HEnv m_env{*this};
    HSystemYear m_yearObject{this};
    HSystemMonth m_monthObject{this};
    HSystemWeek m_weekObject{this};
    int32_t m_holiday = 1;
    std::string m_damagedStorePath;
    std::string m_damagedStoreName;
    int32_t m_damagedStoreNumber = 0;
    int32_t m_restoreMode = 0;

private:
    // The names of this level, in the tables of GetProperty, SetProperty, GetObject and Call.
    const HValue& TimeStampProperty();
    const HValue& DateTimeProperty();
    const HValue& IsPostProperty();
    const HValue& ServerProperty();
    const HValue& ErrorProperty() { return m_answer(m_error); }
    const HValue& ErrorLineProperty() { return m_answer(m_errorLine); }
    const HValue& VersionProperty() { return m_answer(m_version); }
    const HValue& BuildProperty() { return m_answer(m_build); }
    const HValue& ReleaseProperty() { return m_answer(1); }
    const HValue& DiskFreeSpaceProperty();
    void SetHolidayProperty(const HValue& value);
    void SetCsvProperty(const HValue& value);
    // "UTF-8": the rest of the body is written in UTF-8 after a byte-order mark (a download
    // whose headers are complete); any other value changes nothing.
    void SetCharsetProperty(const HValue& value);
    void SetFileProperty(const HValue& value);
    void SetErrorProperty(const HValue& value);
    template <auto Member>
    HObject* ChildObject() {
        return &(this->*Member);
    }
    const HValue& RedirectMethod(HArgs& args);
    const HValue& ContentTypeMethod(HArgs& args);
    const HValue& CreateObjectMethod(HArgs& args);
    const HValue& GetObjectMethod(HArgs& args);
    const HValue& GetParameterMethod(HArgs& args);
    const HValue& SetParameterMethod(HArgs& args);
    const HValue& TimeColorMethod(HArgs& args);
    const HValue& TimeSpanMethod(HArgs& args);
    const HValue& DateTimeAdjustMethod(HArgs& args);
    const HValue& ContentDispositionMethod(HArgs& args);

    // "Perf": one per system object, and so one per process.
    HPerfObject m_perf;
    HAnswer m_answer;
    struct NamedObject {
        std::string name;
        HObject* object;
    };
    std::vector<NamedObject> m_namedObjects;
};

// The system object of the process (the last one built).
HSystem* GetSystem();

// A warm parent's child, as its request starts: what the parent took when it built the process's
// objects but that belongs to the moment is taken anew, so that the child starts where a fresh
// CGI process would: the request time of system, the session manager's "now", the seeded
// housekeeping generator (unseeded again) and the time zone (read again, as the request's
// environment has it). docs/architecture.md lists what the parent may keep.
void BeginChildRequest(HSystem& system);

// The process-wide output switches "CSV" and "File" (set as properties of "System").
bool IsCsvOutput();
bool IsFileOutput();
void SetCsvOutput(bool on);
void SetFileOutput(bool on);

// False when the text holds a parent-folder step ("../" or "..\").
bool IsSafeRelativePath(const char* text);
// Whether a part of a path below a data folder names one entry of its folder and nothing else:
// not empty, not "." , no "..", no '/', no NUL or other control byte, no '\' but as the trail
// byte of a double-byte character.
bool IsSafePathPart(const std::string& part);
// folder + "/" + each part in turn, when every part passes IsSafePathPart; else false and out
// unchanged.
bool BuildPathBelow(const std::string& folder, const std::vector<std::string>& parts, std::string& out);
// Whether path names a regular file below folder once every link is followed.
bool IsFileBelow(const std::string& path, const std::string& folder);
// The process-wide content type of "FileLink".
MimeType& GetFileLinkMimeType();
