// The page objects' common reach into the request.
#include "pages/command_base.h"

#include "server/db_system.h"
#include "server/request.h"
#include "tktools/exceptions.h"

HDBSystem& HDBBaseCommand::System() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *m_system;
}

HRequest& HDBBaseCommand::Request() { return System().GetRequest(); }

HCGIArgs& HDBBaseCommand::Args() { return Request().GetArgs(); }
