// Notification and the operation log as an installation without either configured: the
// implementations that the fuzz targets, the benchmarks and the tests' doubles install. `db`
// installs instead the mail layer's notifier (mail/mail_notifier.h) and the library log.
#pragma once

#include "model/library_log.h"
#include "model/notification.h"
#include "objstore/object.h"

// Notification off for every library: no mail is sent; removing a library's notification
// settings still removes them, whoever would have sent the mail.
class HDBQuietNotifier : public HDBNotifier {
public:
    void SendAddNotification(int32_t, int32_t) override {}
    void SendEditNotification(int32_t, int32_t, const HDWordArray&) override {}
    void SendDeleteNotification(int32_t, int32_t, int32_t) override {}
    void SendDeleteAllNotification(int32_t) override {}
    void SendReplaceNotification(int32_t, int32_t, const char*, const char*, int32_t, int32_t) override {}
    void SendReLookupNotification(int32_t, int32_t) override {}
    void SendCopyNotification(int32_t, int32_t, int32_t) override {}
    void SendCommentNotification(int32_t, int32_t, int32_t) override {}
    void SendImportNotification(int32_t, int32_t) override {}
    void SendMailImportNotification(int32_t, int32_t) override {}
    // The children are the library's, whoever sends the mail.
    void RemoveNotificationConf(HObject* inner) override {
        if (inner != nullptr) inner->RemoveObject("Notification");
    }
    void RemoveMailRecordConf(HObject* inner) override {
        if (inner != nullptr) inner->RemoveObject("MailRecord");
    }
};

// Every line is dropped as if written, and nothing of an operation is looked up for one.
class HDBQuietOperationLog : public HDBOperationLog {
public:
    bool WriteLine(int32_t, const char*, const char*, const char*) override { return true; }
    void WriteReplace(int32_t, int32_t, const HDBReplaceLogDetails&) override {}
    void WriteDeleteAll(int32_t, int32_t, const char*, int32_t) override {}
    void WriteReLookup(int32_t, int32_t, int32_t, const char*, int32_t) override {}
    void WriteAddRecordComment(int32_t, int32_t, int32_t) override {}
    void WriteDeleteRecordComment(int32_t, int32_t, int32_t) override {}
    void WriteExportQel(int32_t) override {}
    void WriteImportCSV(int32_t, int32_t) override {}
    void WriteImportCommandLineCSV(int32_t, int32_t) override {}
};
