// Relation lookup buttons and links of the record pages.
#include "pages/lookup_buttons.h"

#include <string>
#include <vector>

#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_store.h"
#include "model/relations.h"
#include "pages/form_readers.h"
#include "records/relation_link.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/server.h"
#include "tktools/url_coding.h"

namespace {

// The literals hold Shift_JIS bytes as hex escapes. An escape runs on through any hex digit after
// it, so an ASCII digit or a letter from A to F placed right behind one would be swallowed into
// it; the closing bracket here ends it.
constexpr const char* kSearchWord = "(\x8C\x9F\x8D\xF5)";     // (検索)
constexpr const char* kReferWord = "[\x8E\x51\x8F\xC6]";      // [参照]
// Beside the key field: how its lookup fills the form, since saving with a typed key does not.
// （検索）で選んだレコードから値が入ります。キーを入力して保存するだけでは入りません。
constexpr const char* kSearchHint =
    "\x81\x69\x8C\x9F\x8D\xF5\x81\x6A\x82\xC5\x91\x49\x82\xF1\x82\xBE\x83\x8C\x83\x52\x81\x5B\x83\x68\x82\xA9\x82\xE7"
    "\x92\x6C\x82\xAA\x93\xFC\x82\xE8\x82\xDC\x82\xB7\x81\x42\x83\x4C\x81\x5B\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4"
    "\x95\xDB\x91\xB6\x82\xB7\x82\xE9\x82\xBE\x82\xAF\x82\xC5\x82\xCD\x93\xFC\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// キーを入力してボタンを押すと値が入ります。キーを入力して保存するだけでは入りません。
constexpr const char* kButtonHint =
    "\x83\x4C\x81\x5B\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x83\x7B\x83\x5E\x83\x93\x82\xF0\x89\x9F\x82\xB7\x82\xC6"
    "\x92\x6C\x82\xAA\x93\xFC\x82\xE8\x82\xDC\x82\xB7\x81\x42\x83\x4C\x81\x5B\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4"
    "\x95\xDB\x91\xB6\x82\xB7\x82\xE9\x82\xBE\x82\xAF\x82\xC5\x82\xCD\x93\xFC\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42";

// For text that goes inside double-quoted attributes: the relation's name and the program's file
// name.
std::string Escape(std::string_view text) {
    std::string out;
    AppendHtmlEscaped(out, text, true, false);
    return out;
}

// The kind of value the search lookup hands back to the key field.
const char* LookupKind(HDBField& key) {
    // The word ends up as the last argument of openSearchLookup. A date or time key whose "Text"
    // is 1 gives "text", with any other setting "datetime"; a time span ignores "Text".
    switch (key.GetType()) {
        case FieldType::kTimeSpan: return "timespan";
        case FieldType::kDate:
        case FieldType::kDateTime:
        case FieldType::kTime: return key.GetProperty("Text").AsInt() == 1 ? "text" : "datetime";
        default: return "value";
    }
}

int32_t Library(HDBSystem& system) { return ArgumentValue(system.GetRequest().GetArgs(), "DID").AsInt(); }

}  // namespace

// Each relation keyed on the field yields at most one control: a search button, a typed-key button
// or a link, in that order of preference. The markup is collected and written once at the end, so
// an exception on the way leaves no half-written controls on the page.
void WriteLookupButtons(HDBSystem& system, HObject* object, std::optional<int32_t> formViewId, bool plainButton) {
    auto* key = dynamic_cast<HDBField*>(object);
    if (key == nullptr) return;
    const int32_t library = Library(system);
    HObject* inner = GetDatabaseInner(library, true);
    // Looked up before the relations are, so a wrong form view raises even when the library has no
    // relations.
    HDBFormView* formView = formViewId ? GetFormViewOrThrow(inner, *formViewId) : nullptr;
    HCollection* relations = AsCollection(inner->GetObject("FieldRelations"));
    if (relations == nullptr) return;
    const std::string fid = std::to_string(key->GetID());
    std::string out;
    bool searchButton = false, typedButton = false;
    HIterator* it = relations->GetIterator();
    while (it != nullptr && it->HasMore()) {
        auto* relation = dynamic_cast<HDBFieldRelation*>(it->Next());
        // Relations are matched by field number alone, so the field must belong to the library
        // named by "DID".
        if (relation == nullptr || relation->GetProperty("FID").AsInt() != static_cast<int32_t>(key->GetID()) ||
            relation->IsAccessible() == 0)
            continue;
        HObject* related = relation->GetRelatedInner();
        bool button = false, reference = false;
        for (HDBField* lookup : relation->ListLookupFields()) {
            if (formView != nullptr && formView->ContainsField(lookup->GetID()) == 0) continue;
            // "RFID" is the field in the related library that the value comes from. One that is
            // gone or that the user may not read earns neither button nor link.
            HDBField* source = GetFieldById(related, lookup->GetProperty("RFID").AsInt());
            if (source == nullptr || source->IsReadable() == 0) continue;
            // A Relation field counts only towards the link, even when writable. The search goes
            // on, because a later writable field still turns the result into a button.
            if (lookup->GetType() == FieldType::kRelation) {
                reference = true;
                continue;
            }
            if (lookup->IsWritable() != 0) {
                button = true;
                // One writable field settles it, since a button wins over a link.
                break;
            }
        }
        const std::string id = std::to_string(relation->GetID());
        const std::string rdid = std::to_string(relation->GetProperty("RDID").AsInt());
        const std::string name = Escape(ValueText(relation->GetProperty("Name")));
        if (button && relation->GetProperty("SearchLookup").AsInt() != 0) {
            // Relation 5 to library 12 on key field 3 calls openSearchLookup( 12, 5, 3, 'value' ).
            // The arguments are integers and a fixed word from LookupKind, so only the name needs
            // escaping.
            out += "<input type=\"button\" Name=\"SL" + id + "\" value=\"" + name + kSearchWord +
                   "\" onclick=\"javascript:openSearchLookup( " + rdid + ", " + id + ", " + fid + ", '" +
                   LookupKind(*key) + "' );\">";
            searchButton = true;
        } else if (button) {
            typedButton = true;
            out += std::string("&nbsp;") + (plainButton ? "<input type=\"button\"" : "<input type=\"submit\"") +
                   " Name=\"RL" + id + "\" value=\"" + name + "\">";
        } else if (reference) {
            // Without a server the address starts at "?page=", which the browser resolves against
            // the current page.
            const std::string program = system.m_server != nullptr ? system.m_server->GetProgramFileName() : "";
            // "&amp;" is what the browser reads as "&" in an attribute; a bare one is not valid HTML.
            out += "&nbsp;<a href=\"" + Escape(program) + "?page=DBView&amp;DID=" + rdid + "\" target=\"_blank\">" +
                   kReferWord + "</a>";
        }
    }
    // Each hint appears once after all the controls, however many buttons it covers; links alone
    // bring none.
    if (searchButton) out += std::string("<span class=\"tv-lookuphint\">") + kSearchHint + "</span>";
    if (typedButton) out += std::string("<span class=\"tv-lookuphint\">") + kButtonHint + "</span>";
    system.GetRequest().GetResponse().PutPageText(out);
}

void WriteLookupLinks(HDBSystem& system, HObject* object, int32_t record, bool inList) {
    auto* key = dynamic_cast<HDBField*>(object);
    if (key == nullptr) return;
    const int32_t library = Library(system);
    std::vector<HDBFieldRelation*> relations;
    // ListShownRelations makes the choice here, so the lookup fields are not examined as they are
    // for the buttons.
    ListShownRelations(library, *key, inList ? 1 : 0, relations);
    for (HDBFieldRelation* relation : relations) {
        system.GetRequest().GetResponse().PutPageText("&nbsp;");
        WriteRelationLink(library, record, *relation);
    }
}
