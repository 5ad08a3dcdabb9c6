// Stand-ins for the upward services of the request frame whose layer (the user synchronisation)
// is not built yet. None reports success for work it does not do.
#pragma once

#include <cstdint>
#include <string>

#include "model/library_log.h"
#include "model/maintenance.h"
#include "model/quiet_services.h"
#include "server/maintenance.h"
#include "tktools/exceptions.h"

// The user-sync page object is not built: the message is kept for whoever asks, and the XML
// error page reports the code alone.
class HDBUserSyncPageStandIn : public HUserSyncPage {
public:
    void SetErrorMessage(const std::string& pageName) override { m_message = pageName; }
    const std::string& GetErrorMessage() const { return m_message; }

private:
    std::string m_message;
};
