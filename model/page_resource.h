// The names of the pages that code outside the templates must name (record and library links of
// notification mail, the page shown while another session converts data).
// Direction: the page objects implement it; app/ installs it (HUpwardSlot).
#pragma once

#include "model/upward_slot.h"

class HDBPageResource : public HUpwardSlot<HDBPageResource> {
public:
    virtual ~HDBPageResource() = default;
    // Each answers a fixed page name that lives as long as the process.
    virtual const char* GetRecordPage() = 0;
    virtual const char* GetViewPage() = 0;
    virtual const char* GetConvertBusyPage() = 0;
};
