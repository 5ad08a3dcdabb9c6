// Stand-ins for the library model's upward services whose layers (mail, logs, maintenance) are
// not built yet. Each does what the service does when it has nothing configured, so that a
// request runs as it would on an installation without notification, logs or old data.
#pragma once

#include "model/library_log.h"
#include "model/maintenance.h"
#include "model/notification.h"

// Notification off for every library: no mail, and the library's store is left as it is.
class HDBNotifierStandIn : public HDBNotifier {
public:
    void SendAddNotification(int32_t, int32_t) override {}
    void SendEditNotification(int32_t, int32_t, const HDWordArray&) override {}
    void SendDeleteNotification(int32_t, int32_t, int32_t) override {}
    void SendDeleteAllNotification(int32_t) override {}
    void SendReplaceNotification(int32_t, int32_t, const char*, const char*, int32_t, int32_t) override {}
    void SendReLookupNotification(int32_t, int32_t) override {}
    void SendCopyNotification(int32_t, int32_t, int32_t) override {}
    void SendCommentNotification(int32_t, int32_t, int32_t) override {}
    void RemoveNotificationConf(HObject* inner) override;
    void RemoveMailRecordConf(HObject* inner) override;
};

// No library has a log configuration: no line is written.
class HDBOperationLogStandIn : public HDBOperationLog {
public:
    void WriteAddRecord(int32_t, int32_t, int32_t) override {}
    void WriteEditRecord(int32_t, int32_t, int32_t) override {}
    void WriteDeleteRecord(int32_t, int32_t) override {}
    void WriteReplace(int32_t, int32_t, const HDBReplaceLogDetails&) override {}
    void WriteDeleteAll(int32_t, int32_t, const char*) override {}
    void WriteReLookup(int32_t, int32_t, int32_t, const char*) override {}
    void WriteAddRecordComment(int32_t, int32_t, int32_t) override {}
    void WriteDeleteRecordComment(int32_t, int32_t, int32_t) override {}
};

// Compacting is not available yet: the store file stays as it is.
class HDBOptimizerStandIn : public HDBOptimizer {
public:
    void OptimizeLibrary(int32_t, int32_t) override {}
};

// Every store is of the current version: nothing to convert.
class HDBLibraryConverterStandIn : public HDBLibraryConverter {
public:
    void ConvertLibrary(HObject*) override {}
};
