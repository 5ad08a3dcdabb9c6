// The page objects' entry points.
#include "pages/page_objects.h"

#include "script/html_viewer.h"
#include "script/string_command.h"

HObject* HDBCommand::GetObject(const char* name) {
    // "CSVFile" answers only for a readable CSV draft of the request; like every other row
    // whose object is not built yet it answers null for now.
    static constexpr HObjectRow<HDBCommand> kRows[] = {
        {"CSVFile", &HDBCommand::NotBuiltObject},
        {"LibraryLog", &HDBCommand::NotBuiltObject},
        {"Folder", &HDBCommand::NotBuiltObject},
        {"Database", &HDBCommand::NotBuiltObject},
        {"Field", &HDBCommand::NotBuiltObject},
        {"Query", &HDBCommand::NotBuiltObject},
        {"View", &HDBCommand::NotBuiltObject},
        {"Record", &HDBCommand::NotBuiltObject},
        {"Relation", &HDBCommand::NotBuiltObject},
        {"Totaling", &HDBCommand::NotBuiltObject},
        {"Customize", &HDBCommand::NotBuiltObject},
        {"Mail", &HDBCommand::NotBuiltObject},
        {"MyLink", &HDBCommand::NotBuiltObject},
        {"FormView", &HDBCommand::NotBuiltObject},
        {"Template", &HDBCommand::NotBuiltObject},
        {"MailRecord", &HDBCommand::NotBuiltObject},
        {"RecordCopy", &HDBCommand::NotBuiltObject},
        {"Feed", &HDBCommand::NotBuiltObject},
        {"AppLink", &HDBCommand::NotBuiltObject},
        {"RecordComment", &HDBCommand::NotBuiltObject},
        {"RichText", &HDBCommand::RichTextObject},
        {"TKApi", &HDBCommand::TKApiObject},
        {"Common", &HDBCommand::NotBuiltObject},
        {"String", &HDBCommand::StringObject},
        {"Personal", &HDBCommand::NotBuiltObject},
        {"PellamUserSync", &HDBCommand::NotBuiltObject},
        {"PlmPortlet", &HDBCommand::NotBuiltObject},
        {"FieldFormat", &HDBCommand::NotBuiltObject},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HObject::GetObject(name);
}

HObject* HDBCommand::StringObject() { return &GetStringCommand(); }

HObject* HDBCommand::RichTextObject() { return &GetRichTextCommand(); }

HDBTolvaPageResource& GetPageResource() {
    static HDBTolvaPageResource resource;
    return resource;
}
