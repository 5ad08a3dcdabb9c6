// The access gate's view of the rights objects (server/access_gate.h), over the library
// entries, their content roots, the folders and the creation rights. app/ installs the one.
#pragma once

#include "server/access_gate.h"

class HDBLibraryRights : public HLibraryRights {
public:
    bool IsParentFolderDenied(int32_t library) override;
    bool IsRecordRightDenied(int32_t library, int32_t bits, int32_t& creatorMask) override;
    int32_t GetRecordCreator(int32_t library, int32_t record) override;
    bool HasOwnRecords(int32_t library) override;
    bool CanEditDatabase(int32_t library) override;
    bool IsAdvancedDenied(int32_t library, int32_t bit) override;
    bool IsFolderDenied(int32_t folder) override;
    bool CanCreateFolder() override;
    bool CanCreateDatabase() override;
};
