// The quiet notifier's settings removal: the children are the library's, whoever sends the mail.
#include "model/quiet_services.h"

#include "objstore/object.h"

void HDBQuietNotifier::RemoveNotificationConf(HObject* inner) {
    if (inner != nullptr) inner->RemoveObject("Notification");
}

void HDBQuietNotifier::RemoveMailRecordConf(HObject* inner) {
    if (inner != nullptr) inner->RemoveObject("MailRecord");
}
