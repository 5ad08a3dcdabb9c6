#include "records/relation_link.h"

#include <string>

#include "model/library_services.h"
#include "model/library_store.h"
#include "model/relations.h"
#include "script/html_writer.h"
#include "script/script.h"

void WriteRelationLink(int32_t library, int32_t record, HDBFieldRelation& relation) {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    if (services.GetSystemObject() == nullptr) throw HServerException(HErrorCode::kNotWired);
    const std::string script = services.GetProgramFileName();
    const std::string address = script + (relation.GetProperty("SearchLookup").AsInt() != 0 ? "?page=DBSearchResult" : "?page=DBRecord") +
                                "&did=" + std::to_string(library) + "&rid=" + std::to_string(record) +
                                "&rlid=" + std::to_string(relation.GetID());
    HResponse& page = GetScript().Output();
    PrintTagOpen("a");
    // Every "&" of the address as "&amp;": a bare one starts a character reference in HTML.
    PrintAttributeStart("href");
    page.PrintEscaped(address, true, true);
    PrintQuote();
    PrintAttribute("target", "_blank");
    PrintTagClose();
    const HValue images = GetScript().GetValue("IMG_PATH");
    page.PutPageText("<img border=\"0\" src=\"");
    // The folder is a template variable that a request argument may set.
    if (!images.IsEmpty()) page.PrintEscaped(images.AsString(), true, true);
    page.PutPageText("/tv_relation20.gif\" align=\"absMiddle\">");
    page.PutPageText("<span style=\"font-weight:normal;font-size:80%\">");
    // A designer's name must not become markup in every viewer's page.
    page.PrintEscaped(relation.GetProperty("Name").AsString(), true, true);
    page.PutPageText("</span>");
    PrintEndTag("a");
}
