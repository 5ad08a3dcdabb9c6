// Stand-ins for the upward services of the library model and the request frame whose layers
// (mail, the user synchronisation) are not built yet. None
// reports success for work it does not do: an operation that would change something raises
// kNotBuilt, and what a request cannot do without (notification) is dropped
// with one system-log entry each, so that the administrator sees what was lost.
#pragma once

#include <cstdint>

#include "model/library_log.h"
#include "model/maintenance.h"
#include "model/quiet_services.h"
#include "server/maintenance.h"
#include "tktools/exceptions.h"

// Every notification is dropped: one system-log entry of a failed notification mail each
// ("MailError" kNotBuilt, "Factor" the event). Removing a library's settings works as it will.
class HDBNotifierStandIn : public HDBQuietNotifier {
public:
    void SendAddNotification(int32_t library, int32_t) override { Drop(library, "Add"); }
    void SendEditNotification(int32_t library, int32_t, const HDWordArray&) override { Drop(library, "Edit"); }
    void SendDeleteNotification(int32_t library, int32_t, int32_t) override { Drop(library, "Delete"); }
    void SendDeleteAllNotification(int32_t library) override { Drop(library, "DeleteAll"); }
    void SendReplaceNotification(int32_t library, int32_t, const char*, const char*, int32_t, int32_t) override {
        Drop(library, "Replace");
    }
    void SendReLookupNotification(int32_t library, int32_t) override { Drop(library, "ReLookup"); }
    void SendCopyNotification(int32_t destination, int32_t, int32_t) override { Drop(destination, "Copy"); }
    void SendCommentNotification(int32_t library, int32_t, int32_t) override { Drop(library, "Comment"); }
    void SendImportNotification(int32_t library, int32_t) override { Drop(library, "Import"); }
    void SendMailImportNotification(int32_t library, int32_t) override { Drop(library, "MailImport"); }

private:
    static void Drop(int32_t library, const char* event);
};

// The user-sync page object is not built: the message is kept for whoever asks, and the XML
// error page reports the code alone.
class HDBUserSyncPageStandIn : public HUserSyncPage {
public:
    void SetErrorMessage(const std::string& pageName) override { m_message = pageName; }
    const std::string& GetErrorMessage() const { return m_message; }

private:
    std::string m_message;
};
