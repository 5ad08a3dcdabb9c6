// The page objects' entry points.
#include "pages/page_objects.h"

#include "objstore/dispatch.h"
#include "script/html_viewer.h"
#include "script/string_command.h"

HObject* HDBCommand::GetObject(const char* name) {
    if (IsName(name, "String")) return &GetStringCommand();
    if (IsName(name, "RichText")) return &GetRichTextCommand();
    // "CSVFile", "Database" and "PellamUserSync" belong to the CSV, library and user-sync
    // objects; until they exist the template sees no such object.
    return nullptr;
}

HDBTolvaPageResource& GetPageResource() {
    static HDBTolvaPageResource resource;
    return resource;
}
