// A library for the record editor: fields of several types (a String and a Number that keep
// value indexes, a Date, a File), creator rights, "CreateTimeIndex", two users, a notifier that
// commits and releases the library's store as the mail layer's senders do, and an operation log
// that records every line it is handed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/records.h"
#include "query/calculators.h"
#include "records/record_editor.h"
#include "server/request_body.h"
#include "tests/model/record_fixture.h"
#include "tests/support/on_request.h"
#include "tests/support/quiet_services.h"

// What the editor told the notification, one text per event ("add 2", "edit 2 [5,7]",
// "delete 2 by 10"); each send first commits and releases the library's store.
class RecordingNotifier : public HDBQuietNotifier {
public:
    void SendAddNotification(int32_t library, int32_t record) override {
        Release(library);
        events.push_back("add " + std::to_string(record));
    }
    void SendEditNotification(int32_t library, int32_t record, const HDWordArray& changed) override {
        Release(library);
        std::string text = "edit " + std::to_string(record) + " [";
        for (int32_t i = 0; i < changed.GetSize(); ++i) text += (i ? "," : "") + std::to_string(changed.GetAt(i));
        events.push_back(text + "]");
    }
    void SendDeleteNotification(int32_t library, int32_t record, int32_t creator) override {
        Release(library);
        events.push_back("delete " + std::to_string(record) + " by " + std::to_string(creator));
    }
    void RemoveNotificationConf(HObject*) override {}
    void RemoveMailRecordConf(HObject*) override {}

    std::vector<std::string> events;
    // False: the store stays open, as with notification off.
    bool release = true;
    // Run right after the store was released (what a later reader of the files would see).
    std::function<void()> afterRelease;

private:
    void Release(int32_t library) {
        if (!release) return;
        ReleaseDatabase(library);
        if (afterRelease) afterRelease();
    }
};

struct LogLine {
    int32_t library;
    std::string key, operation, details;
    bool operator==(const LogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << line.library << " " << line.key << " [" << line.operation << "] [" << line.details << "]";
}

class RecordingLog : public HDBQuietOperationLog {
public:
    bool WriteLine(int32_t library, const char* key, const char* operation, const char* details) override {
        if (fail) throw HServerException(HErrorCode::kFileWriteFailed);
        lines.push_back({library, key, operation, details});
        return true;
    }

    std::vector<LogLine> lines;
    bool fail = false;
};

class RecordEditorFixture : public OnRequest<RecordFixture> {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        HDBCalculatorSlot::Install(&calculators);
        request.GetUploads().SetTempFolder(programDirectory + "tva/tmp");
        ASSERT_EQ(MakeDirectory((programDirectory + "tva/tmp").c_str(), 1), 1);
        HObject* inner = Inner();
        // The fixture's record 1 was made without stamps: it goes, numbering goes on from 2.
        ASSERT_EQ(AsDWordMap(inner->GetObject("Records"))->RemoveKey(Long(1)), 1);
        HDBAccess* access = GetOrCreateAccess(inner);
        access->SetProperty("All", Long(15));
        access->SetProperty("Creator", Long(15));
        GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        name = Indexed(CreateField(inner, FieldType::kString));
        amount = Indexed(CreateField(inner, FieldType::kNumber));
        due = Fid(CreateField(inner, FieldType::kDate));
        file = Fid(CreateField(inner, FieldType::kFile));
        // Every kind logged, so that the writers reach the log.
        HDBLibraryLogConf* conf = GetOrCreateLibraryLogConf(library);
        for (const char* key : LibraryLogKinds()) conf->SetProperty(key, Long(1));
        As(1);
    }
    void TearDown() override {
        HDBCalculatorSlot::Install(nullptr);
        HDBOperationLog::Install(nullptr);
        HDBNotifier::Install(nullptr);
        RecordFixture::TearDown();
    }

    static int32_t Fid(HObject* field) { return static_cast<int32_t>(field->GetID()); }
    static int32_t Indexed(HDBField* field) {
        field->SetProperty("Sort", Long(1));
        GetOrCreateChild(field, "Index", "DBIndexMap");
        return Fid(field);
    }
    HDBField* Field(int32_t fid) { return GetFieldById(Inner(), fid); }
    HRecord* Rec(int32_t number) { return AsRecord(GetRecord(Inner(), number)); }
    HDBRecord* Lockable(int32_t number) { return dynamic_cast<HDBRecord*>(GetRecord(Inner(), number)); }

    // The request's form: arguments by name (a field's by its id).
    void Arg(const std::string& name, const std::string& value) { request.GetArgs().Add(name).GetValue() = value.c_str(); }
    void Arg(int32_t fid, const std::string& value) { Arg(std::to_string(fid), value); }
    void ClearForm() {
        request.GetArgs().RemoveAll();
        request.GetUploads().RemoveAll();
    }
    // A file part for the field, read as the request reader reads a multipart body.
    void Upload(int32_t fid, const std::string& fileName, const std::string& data) {
        const std::string boundary = "--editorBoundary";
        const std::string body = boundary + "\r\nContent-Disposition: form-data; name=\"" + std::to_string(fid) +
                                 "\"; filename=\"" + fileName + "\"\r\nContent-Type: text/plain\r\n\r\n" + data +
                                 "\r\n" + boundary + "--\r\n";
        const std::string path = programDirectory + "tva/tmp/body";
        std::ofstream(path, std::ios::binary) << body;
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        HRequestBody reader(fd, static_cast<int64_t>(body.size()));
        request.GetUploads().Read(reader, boundary);
        ::close(fd);
        ::unlink(path.c_str());
    }

    // One operation of a fresh editor over the request's form, as the page object runs it.
    int32_t Add() { return HDBTolvaRecordEditor(library, request).AddRecord(); }
    int32_t Reuse(int32_t source) { return HDBTolvaRecordEditor(library, request).AddReusedRecord(source); }
    void Update(int32_t number) { HDBTolvaRecordEditor(library, request).UpdateRecord(number); }
    void Delete(int32_t number) { HDBTolvaRecordEditor(library, request).DeleteRecord(number); }
    // The request as a guest in the browser whose session identifier is the letter repeated.
    void GuestIn(char browser) {
        As(0);
        HRequestSession& sessions = system.GetSessions();
        sessions.Drop(false);
        const std::string id(kSessionIdLength, browser);
        if (sessions.Open(id, nullptr) == nullptr) {
            ASSERT_NE(sessions.CreateWithId(id), nullptr);
        }
    }
    // Takes the edit lock as the form page does, for the request's user and session.
    void LockForm(int32_t number) { Lockable(number)->Lock(RequestSessionText().GetText()); }

    // "tva/file/DB/<library>/<fid>/<record>".
    std::string AttachmentPath(int32_t fid, int32_t record) {
        HString path;
        BuildAttachmentPath(path, library, record, fid);
        return path.GetText();
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    HDBQueryCalculators calculators;
    RecordingNotifier notifier;
    RecordingLog log;
    int32_t name = 0, amount = 0, due = 0, file = 0;
};
