// One process-wide slot through which the library model calls a service of a higher layer. The
// higher layer implements the interface and app/ installs it; a live path that finds the slot
// empty raises kNotWired instead of quietly doing nothing.
#pragma once

#include "tktools/exceptions.h"

template <class Interface>
class HUpwardSlot {
public:
    // The installed service, or null.
    static Interface* Get() { return s_instance; }
    // The installed service; raises HServerException kNotWired when none is installed.
    static Interface& Require() {
        if (s_instance == nullptr) throw HServerException(HErrorCode::kNotWired);
        return *s_instance;
    }
    // Installs the service (null empties the slot); the caller keeps it alive while installed.
    static void Install(Interface* service) { s_instance = service; }

private:
    static inline Interface* s_instance = nullptr;
};
