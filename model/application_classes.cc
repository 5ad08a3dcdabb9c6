// Creation of application classes by tag.
#include "model/application_classes.h"

#include "objstore/class_registry.h"
#include "objstore/database.h"
#include "tktools/exceptions.h"

HPersist* CreateApplicationObject(HDatabase* store, const char* tag) {
    // The tag is tested before the store is asked, so an unknown class raises and no object is
    // made.
    if (!IsClassTagRegistered(tag)) throw HServerException(HErrorCode::kClassNotRegistered);
    return store->CreateObject(tag);
}
