// Whether the product is whole as its pages meet it: every name a template can call on the page
// objects is used by one of our pages or named below with the reason none does; every page name
// the program shows or links has its template, and every link of a template names a page that
// exists. The name lists are the objects' own (MethodNames, PropertyNames, HDBCommand's rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/wiring.h"
#include "objstore/class_registry.h"
#include "script/html_viewer.h"
#include "script/string_command.h"

namespace {

namespace fs = std::filesystem;

using NameList = std::span<const char* const> (*)();

fs::path ReachSourceRoot() {
    const char* dir = std::getenv("WEBDB_SOURCE_DIR");
    // ctest runs the folder's tests in tests/app.
    return dir != nullptr ? fs::path(dir) : fs::path("../..");
}

std::string ReachLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ReachBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The templates by file name without ".html", parts included. They are Shift_JIS, but every name
// read from them is ASCII and neither '$', '.', '=' nor '"' is ever the second byte of a character.
std::map<std::string, std::string> ReachTemplates() {
    std::map<std::string, std::string> pages;
    for (const auto& entry : fs::directory_iterator(ReachSourceRoot() / "ui/page"))
        if (entry.path().extension() == ".html") pages[entry.path().stem().string()] = ReachBytes(entry.path());
    return pages;
}

bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Every "$name.name..." chain of a template, as its names; "$_name..." (the raw-output form of
// a substitution) calls the same names.
std::vector<std::vector<std::string>> ReachChains(const std::string& text) {
    std::vector<std::vector<std::string>> chains;
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
        std::vector<std::string> names;
        size_t pos = at + 1;
        if (pos < text.size() && text[pos] == '_') ++pos;
        while (true) {
            size_t end = pos;
            while (end < text.size() && IsWordByte(text[end])) ++end;
            if (end == pos) break;
            names.push_back(text.substr(pos, end - pos));
            if (end >= text.size() || text[end] != '.') break;
            pos = end + 1;
        }
        if (names.size() > 1) chains.push_back(std::move(names));
    }
    return chains;
}

// The page objects as templates reach them: "Command", its children, and the helpers "x" and
// "TKApi" (the latter also as "Command"."TKApi").
struct ReachObject {
    const char* name;
    NameList methods;
    NameList properties;
    const std::type_info* type;
};

std::span<const char* const> NoNames() { return {}; }

// One entry per child of "Command", in its order; "CSVFile" is a collection of rows and answers
// no name.
const ReachObject kCommandChildren[] = {
    {"CSVFile", &NoNames, &NoNames, nullptr},
    {"LibraryLog", &HDBLibraryLogCommand::MethodNames, &NoNames, &typeid(HDBLibraryLogCommand)},
    {"Folder", &HDBFolderCommand::MethodNames, &NoNames, &typeid(HDBFolderCommand)},
    {"Database", &HDBDatabaseCommand::MethodNames, &NoNames, &typeid(HDBDatabaseCommand)},
    {"Field", &HDBFieldCommand::MethodNames, &NoNames, &typeid(HDBFieldCommand)},
    {"Query", &HDBQueryCommand::MethodNames, &NoNames, &typeid(HDBQueryCommand)},
    {"View", &HDBViewCommand::MethodNames, &NoNames, &typeid(HDBViewCommand)},
    {"Record", &HDBRecordCommand::MethodNames, &NoNames, &typeid(HDBRecordCommand)},
    {"Relation", &HDBRelationCommand::MethodNames, &NoNames, &typeid(HDBRelationCommand)},
    {"Totaling", &HDBTotalingCommand::MethodNames, &NoNames, &typeid(HDBTotalingCommand)},
    {"Customize", &HDBCustomizeCommand::MethodNames, &NoNames, &typeid(HDBCustomizeCommand)},
    {"Mail", &HDBMailCommand::MethodNames, &NoNames, &typeid(HDBMailCommand)},
    {"MyLink", &HDBMyLinkCommand::MethodNames, &NoNames, &typeid(HDBMyLinkCommand)},
    {"FormView", &HDBFormViewCommand::MethodNames, &NoNames, &typeid(HDBFormViewCommand)},
    {"Template", &HDBTemplateCommand::MethodNames, &NoNames, &typeid(HDBTemplateCommand)},
    {"MailRecord", &HDBMailRecordCommand::MethodNames, &NoNames, &typeid(HDBMailRecordCommand)},
    {"RecordCopy", &HDBRecordCopyCommand::MethodNames, &NoNames, &typeid(HDBRecordCopyCommand)},
    {"Feed", &HDBFeedCommand::MethodNames, &NoNames, &typeid(HDBFeedCommand)},
    {"AppLink", &HDBAppLinkCommand::MethodNames, &NoNames, &typeid(HDBAppLinkCommand)},
    {"RecordComment", &HDBRecordCommentCommand::MethodNames, &NoNames, &typeid(HDBRecordCommentCommand)},
    {"RichText", &HRichTextCommand::MethodNames, &NoNames, &typeid(HRichTextCommand)},
    {"TKApi", &HTKApiCommand::MethodNames, &NoNames, &typeid(HTKApiCommand)},
    {"Common", &HDBCommonCommand::MethodNames, &NoNames, &typeid(HDBCommonCommand)},
    {"String", &HStringCommand::MethodNames, &NoNames, &typeid(HStringCommand)},
    {"Personal", &HDBPersonalCommand::MethodNames, &NoNames, &typeid(HDBPersonalCommand)},
    {"PellamUserSync", &HDBPellamUserSyncCommand::MethodNames, &HDBPellamUserSyncCommand::PropertyNames,
     &typeid(HDBPellamUserSyncCommand)},
    {"PlmPortlet", &HDBPlmPortletCommand::MethodNames, &NoNames, &typeid(HDBPlmPortletCommand)},
    {"FieldFormat", &HDBFieldFormatCommand::MethodNames, &NoNames, &typeid(HDBFieldFormatCommand)},
};

// Why no page of ours uses a name.
constexpr const char* kHelper = "a helper of the template language that none of our pages needs";
constexpr const char* kOwnHeader = "the earlier pages' body tag or product mark; part.header.html writes ours";
constexpr const char* kOwnFooter = "our pages write their own footer (part.footer.html)";
constexpr const char* kFrontServer =
    "the program's URLs for pages written behind a forwarding front server; ours link through $System.Server";
constexpr const char* kOtherProducts = "for other products' API templates; TKApi.html answers without it";
constexpr const char* kSaveChecks = "a check before saving that the saving method makes again itself";
constexpr const char* kWholeSave = "a part of a save that our pages make whole by another method of the same object";
constexpr const char* kOldBrowsers =
    "layout help for browsers without CSS wrapping (Netscape 4, MSIE 5.0); our pages size and wrap by CSS";
constexpr const char* kUserPicker =
    "our pages pick users by number from the whole list (part.useroptions.html, check boxes); "
    "none types or searches a name";
constexpr const char* kDoesNothing = "does nothing";
constexpr const char* kWholeChoice =
    "keeps a choice in the request or a draft while a form is redrawn; our forms post the whole choice at once";
constexpr const char* kIndexRepair = "our repair pages rebuild the index in resumable steps (RepairCreateTimeIndex)";
constexpr const char* kManagerLists =
    "feed and portlet addresses are shown on the manager's list pages only, which check each one "
    "(IsValidFeed, IsValidPlmPortlet)";
constexpr const char* kCopyLogsItself =
    "a record copy run writes its log lines itself, when its first records are in and at its end with its count";
constexpr const char* kNoSuchDownload = "the log line of an XML or totaling CSV download, which nothing here writes";
constexpr const char* kNeverWritten = "reads the mail-to-record settings' SMTP password, which nothing writes";
constexpr const char* kValueViewers =
    "file and image cells are written by the value viewers, which link the file; our pages load no lightbox script";
constexpr const char* kRowSets =
    "our pages find the records a query or search matches as a row set (Record.GetRowSet)";
constexpr const char* kRelationRoads =
    "our pages reach a related record by the relation (RelationRecord2) and list the other library in the "
    "lookup window with the list's viewers (Record.GetRecordTagViewers)";

// The names that no page of ours uses, each with the reason; "Object.Name" as the templates
// write it, one a line, sorted without case.
const std::map<std::string, std::string> kNotCalledByPages = {
    {"Command.CalcPercent", kHelper},
    {"Command.ClearDraft", kHelper},
    {"Command.Common.GetUser", kUserPicker},
    {"Command.Common.IsUserID", kUserPicker},
    {"Command.Common.PreUserAdd", kDoesNothing},
    {"Command.Common.SearchOptionMailTag", kUserPicker},
    {"Command.Common.SearchOptionTag", kUserPicker},
    {"Command.Database.CheckManager", kSaveChecks},
    {"Command.Database.RemoveImportCSVField", kWholeChoice},
    {"Command.Database.SetDefaultFieldLayoutID", kWholeSave},
    {"Command.Database.SetDefaultQueryID", kWholeSave},
    {"Command.Database.SetDefaultViewID", kWholeSave},
    {"Command.Database.UpdateCreateTimeIndex", kIndexRepair},
    {"Command.Database.UpdateTimeStamp", kWholeSave},
    {"Command.Feed.EnableAccess", kManagerLists},
    {"Command.Field.AddFromRelationWizard", kWholeSave},
    {"Command.Field.ContainsUserMenu", kUserPicker},
    {"Command.Field.EnableTimeCalcOperation", kSaveChecks},
    {"Command.FileExist", kHelper},
    {"Command.FormView.Format", kWholeSave},
    {"Command.FormView.IsNoWrapFieldName", kOldBrowsers},
    {"Command.GetDateTime", kHelper},
    {"Command.GetExportField", kWholeChoice},
    {"Command.GetTermYear", kHelper},
    {"Command.GetTime", kHelper},
    {"Command.HideCopyright", kOwnFooter},
    {"Command.LibraryLog.LogExportTotalingCSV", kNoSuchDownload},
    {"Command.LibraryLog.LogExportXML", kNoSuchDownload},
    {"Command.LibraryLog.LogRecordCopy", kCopyLogsItself},
    {"Command.Mail.CheckConditionName", kSaveChecks},
    {"Command.Mail.CheckDuplicateCondition", kSaveChecks},
    {"Command.MailRecord.EditAdmitConf", kWholeSave},
    {"Command.MailRecord.EditHeaderConf", kWholeSave},
    {"Command.MailRecord.EditServerConf", kWholeSave},
    {"Command.MailRecord.GetSMTPCode", kNeverWritten},
    {"Command.OrLogic", kHelper},
    {"Command.PlmPortlet.EnableAccess", kManagerLists},
    {"Command.Record.GetFileNameExt", kValueViewers},
    {"Command.Record.HeaderWidth", kOldBrowsers},
    {"Command.Record.LightboxFile", kValueViewers},
    {"Command.Record.LightboxImage", kValueViewers},
    {"Command.Record.MatchCondition", kRowSets},
    {"Command.RegulateDate", kHelper},
    {"Command.RegulateTime", kHelper},
    {"Command.Relation.CheckName", kSaveChecks},
    {"Command.Relation.EnableRelation", kSaveChecks},
    {"Command.Relation.GetRecordViewers", kRelationRoads},
    {"Command.Relation.MakeDraft", kWholeChoice},
    {"Command.Relation.RelationRecord", kRelationRoads},
    {"Command.RichText.GetText", kHelper},
    {"Command.RichText.Sanitize", kHelper},
    {"Command.RichText.ViewAs", kHelper},
    {"Command.SetExportField", kWholeChoice},
    {"Command.StrCompare", kHelper},
    {"Command.StrMid", kHelper},
    {"Command.String.Capital", kHelper},
    {"Command.String.CensorURLFileName", kHelper},
    {"Command.String.ConvertStrDate", kHelper},
    {"Command.String.CP932ToUTF8", kHelper},
    {"Command.String.EscapeQuote", kHelper},
    {"Command.String.FileNameEncode", kHelper},
    {"Command.String.JSEncode", kHelper},
    {"Command.String.JSEscape", kHelper},
    {"Command.String.LineMemo", kHelper},
    {"Command.String.Normalize", kHelper},
    {"Command.String.Pack", kHelper},
    {"Command.String.ShortenSpace", kHelper},
    {"Command.String.StrEscAmpersand", kHelper},
    {"Command.String.StrEscapeDoubleQuote", kHelper},
    {"Command.String.StrEscSingleQuot", kHelper},
    {"Command.String.StrHead", kHelper},
    {"Command.String.StrMidLong", kHelper},
    {"Command.String.StrSanitize", kHelper},
    {"Command.String.StrTail", kHelper},
    {"Command.String.StrTrim", kHelper},
    {"Command.String.Unpack", kHelper},
    {"Command.String.UTF8ToCP932", kHelper},
    {"Command.TKApi.EncodeXML", kOtherProducts},
    {"Command.TKApi.GetDate", kOtherProducts},
    {"Command.TKApi.GetDocRoot", kOtherProducts},
    {"Command.TKApi.GetScriptPath", kOtherProducts},
    {"Command.TKApi.GetScriptSuffix", kOtherProducts},
    {"Command.UpdateAccessLevel", kWholeChoice},
    {"Command.View.Format", kWholeSave},
    {"Command.View.IsNoWrapFieldName", kOldBrowsers},
    {"x.BodyAdmin", kOwnHeader},
    {"x.BodyAdminInit", kOwnHeader},
    {"x.BodyInit", kOwnHeader},
    {"x.ChangeEntity", kHelper},
    {"x.DateValue", kHelper},
    {"x.GetDefault", kHelper},
    {"x.HomeURL", kFrontServer},
    {"x.ReplaceRemoteURL", kFrontServer},
    {"x.RootURL", kFrontServer},
    {"x.ScriptPath", kFrontServer},
    {"x.TimeValue", kHelper},
    {"x.Torvik", kOwnHeader},
    {"x.TorvikSup", kOwnHeader},
    {"x.Varnix", kOwnHeader},
    {"x.VarnixSup", kOwnHeader},
};

// Every name the page objects answer, "Command.Child.Name", "Command.Name" or "x.Name", in the
// objects' own letter case, keyed by its lower-case form.
std::map<std::string, std::string> CallableNames() {
    std::map<std::string, std::string> names;
    for (const auto& row : HDBCommand::MethodRows()) {
        const std::string name = std::string("Command.") + row.name;
        names[ReachLower(name)] = name;
    }
    for (const ReachObject& child : kCommandChildren) {
        const std::string prefix = std::string("Command.") + child.name + ".";
        for (NameList list : {child.methods, child.properties})
            for (const char* name : list()) names[ReachLower(prefix + name)] = prefix + name;
    }
    for (NameList list : {&HDBPager::MethodNames, &HDBPager::PropertyNames})
        for (const char* name : list()) names[ReachLower(std::string("x.") + name)] = std::string("x.") + name;
    return names;
}

// The names our pages use, lower case, mapped to one page that uses each; a chain that names a
// child of "Command" only marks the child.
std::map<std::string, std::string> NamesUsedByPages() {
    std::map<std::string, std::string> children;
    for (const ReachObject& child : kCommandChildren) children[ReachLower(child.name)] = child.name;
    std::map<std::string, std::string> used;
    for (const auto& [page, text] : ReachTemplates())
        for (const auto& chain : ReachChains(text)) {
            std::string head = ReachLower(chain[0]), name;
            if (head == "command") {
                auto child = children.find(ReachLower(chain[1]));
                if (child == children.end()) name = "command." + ReachLower(chain[1]);
                else if (chain.size() > 2) name = "command." + child->first + "." + ReachLower(chain[2]);
                else name = "command." + child->first;
            } else if (head == "x") {
                name = "x." + ReachLower(chain[1]);
            } else if (head == "tkapi") {
                name = "command.tkapi." + ReachLower(chain[1]);
            } else {
                continue;
            }
            used.emplace(name, page);
        }
    return used;
}

// The children of "Command" above are its own rows, and each is the object the wired process
// hands out under that name: the name lists read here are the ones templates meet.
TEST(PageReach, ObjectListsAreTheWiredObjects) {
    HProcess process;
    std::vector<std::string> rows, listed;
    for (const auto& row : HDBCommand::ObjectRows()) rows.push_back(row.name);
    for (const ReachObject& child : kCommandChildren) listed.push_back(child.name);
    EXPECT_EQ(listed, rows);
    HObject* command = process.system.GetObject("Command");
    ASSERT_NE(command, nullptr);
    for (const ReachObject& child : kCommandChildren) {
        if (child.type == nullptr) continue;
        HObject* object = command->GetObject(child.name);
        ASSERT_NE(object, nullptr) << child.name;
        EXPECT_EQ(typeid(*object), *child.type) << child.name;
        EXPECT_FALSE(child.methods().empty()) << child.name;
    }
    HObject* pager = process.system.GetObject("x");
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(typeid(*pager), typeid(HDBPager));
    EXPECT_EQ(process.system.GetObject("TKApi"), command->GetObject("TKApi"));
}

// Every name is used by a page or has its reason; a reason names a real name that no page uses;
// every name a page uses on these objects exists (an unknown one silently answers empty).
TEST(PageReach, EveryNameIsUsedByAPageOrHasItsReason) {
    const std::map<std::string, std::string> callable = CallableNames();
    const std::map<std::string, std::string> used = NamesUsedByPages();
    std::set<std::string> reasoned;
    for (const auto& [name, reason] : kNotCalledByPages) {
        EXPECT_FALSE(reason.empty()) << name;
        reasoned.insert(ReachLower(name));
        auto found = callable.find(ReachLower(name));
        EXPECT_TRUE(found != callable.end() && found->second == name)
            << "no such name (or another letter case): " << name;
        auto page = used.find(ReachLower(name));
        EXPECT_TRUE(page == used.end()) << name << " has a reason but " << page->second << " uses it";
    }
    std::string unreached;
    for (const auto& [lower, name] : callable)
        if (!used.contains(lower) && !reasoned.contains(lower)) unreached += "\n    " + name;
    EXPECT_EQ(unreached, "") << "used by no page and given no reason:" << unreached;
    std::set<std::string> children;
    for (const ReachObject& child : kCommandChildren) children.insert(ReachLower(std::string("command.") + child.name));
    for (const std::string& child : children) {
        // The child itself or, next in order, the first of its names.
        auto next = used.lower_bound(child);
        EXPECT_TRUE(next != used.end() && (next->first == child || next->first.starts_with(child + ".")))
            << "no page reaches " << child;
    }
    for (const auto& [name, page] : used) {
        bool isChild = children.contains(name);
        EXPECT_TRUE(isChild || callable.contains(name)) << page << " uses " << name << ", which nothing answers";
    }
}

// The page names in a text: each "page=NAME" and each 'name="page" value="NAME"' (a form's page),
// and with literals also every string literal that starts with "DB" or "PLM".
std::set<std::string> PageNamesIn(const std::string& text, bool literals) {
    std::set<std::string> names;
    auto wordAt = [&](size_t pos) {
        size_t end = pos;
        while (end < text.size() && IsWordByte(text[end])) ++end;
        return text.substr(pos, end - pos);
    };
    for (const std::string marker : {"page=", "name=\"page\" value=\""})
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            if (std::string name = wordAt(at + marker.size()); !name.empty()) names.insert(name);
    if (literals)
        for (const std::string marker : {"\"DB", "\"PLM"})
            for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
                if (std::string name = wordAt(at + 1); text[at + 1 + name.size()] == '"') names.insert(name);
    return names;
}

// The page names that reach a link through a sub: for each "'sub NAME $a $b ..." of the templates
// whose body links or posts to "page=$x" or 'name="page" value="$x"' with $x one of its
// parameters, the string literal each "'call NAME ..." of the templates passes there.
std::set<std::string> PageNamesThroughSubs(const std::map<std::string, std::string>& templates) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
            start = end + 1;
        }
        return out;
    };
    // Words of a statement line, a quoted literal kept with its quotes.
    auto words = [](const std::string& line) {
        std::vector<std::string> out;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == ' ' || line[i] == '\t') {
                ++i;
                continue;
            }
            size_t end = line[i] == '"' ? line.find('"', i + 1) : line.find_first_of(" \t", i);
            end = end == std::string::npos ? line.size() : end + (line[i] == '"' ? 1 : 0);
            out.push_back(line.substr(i, end - i));
            i = end;
        }
        return out;
    };
    std::map<std::string, std::set<size_t>> pageParameters;  // sub (lower case) -> argument indexes
    for (const auto& [page, text] : templates) {
        std::string sub;
        std::vector<std::string> parameters;
        for (const std::string& line : lines(text)) {
            if (line.rfind("'sub ", 0) == 0) {
                std::vector<std::string> w = words(line.substr(5));
                sub = w.empty() ? "" : ReachLower(w[0]);
                parameters.assign(w.empty() ? w.end() : w.begin() + 1, w.end());
            } else if (line.rfind("'endsub", 0) == 0) {
                sub.clear();
            } else if (!sub.empty()) {
                for (size_t k = 0; k < parameters.size(); ++k)
                    for (const std::string marker : {"page=", "name=\"page\" value=\""})
                        if (line.find(marker + parameters[k]) != std::string::npos) pageParameters[sub].insert(k);
            }
        }
    }
    std::set<std::string> names;
    for (const auto& [page, text] : templates)
        for (const std::string& line : lines(text)) {
            if (line.rfind("'call ", 0) != 0) continue;
            std::vector<std::string> w = words(line.substr(6));
            if (w.empty()) continue;
            auto found = pageParameters.find(ReachLower(w[0]));
            if (found == pageParameters.end()) continue;
            for (size_t k : found->second)
                if (k + 1 < w.size() && w[k + 1].size() > 2 && w[k + 1].front() == '"')
                    names.insert(w[k + 1].substr(1, w[k + 1].size() - 2));
        }
    return names;
}

// Names in the program's code that are no page, each with what it is; one a line, sorted.
const std::map<std::string, std::string> kNamesThatAreNoPage = {
    {"DB", "the main store and its root object"},
    {"DBList", "a switch of a library's menu (presets)"},
    {"DBLOGINID", "a cookie"},
    {"DBSESSID", "a cookie"},
    {"DBUser", "the users store"},
};

// Every page name the program shows or links has its template (looked up without case, as the
// server does); the names that are not pages are the stored classes' tags and a few others named
// above. Every link and form of a template names a page that exists.
TEST(PageReach, EveryPageNamedHasItsTemplate) {
    HProcess process;
    std::set<std::string> pages;
    const std::map<std::string, std::string> templates = ReachTemplates();
    for (const auto& [page, text] : templates) pages.insert(ReachLower(page));
    std::set<std::string> listed;
    for (const auto& [name, what] : kNamesThatAreNoPage) {
        listed.insert(name);
        EXPECT_FALSE(pages.contains(ReachLower(name)) || IsClassTagRegistered(name.c_str()))
            << name << " is listed as no page but is one, or a stored class";
    }
    std::set<std::string> seen;
    for (const char* folder : {"server", "pages", "model", "records", "query", "admin", "mail", "app"})
        for (const auto& entry : fs::directory_iterator(ReachSourceRoot() / folder)) {
            if (entry.path().extension() != ".cc" && entry.path().extension() != ".h") continue;
            for (const std::string& name : PageNamesIn(ReachBytes(entry.path()), true)) {
                seen.insert(name);
                bool known = pages.contains(ReachLower(name)) || IsClassTagRegistered(name.c_str()) || listed.contains(name);
                EXPECT_TRUE(known)
                    << entry.path().filename().string() << " names " << name << ", which has no template";
            }
        }
    for (const auto& [name, what] : kNamesThatAreNoPage)
        EXPECT_TRUE(seen.contains(name)) << name << " is named nowhere";
    for (const auto& [page, text] : templates)
        for (const std::string& name : PageNamesIn(text, false))
            EXPECT_TRUE(pages.contains(ReachLower(name))) << page << " links " << name << ", which has no template";
    // Page names handed to a sub that makes the link (the bulk actions' buttons, among others).
    const std::set<std::string> throughSubs = PageNamesThroughSubs(templates);
    for (const char* bulk : {"DBRecordReplace", "DBRecordDeleteAll", "DBReLookup", "DBRecordCreator"})
        EXPECT_TRUE(throughSubs.contains(bulk)) << bulk << " is not followed through its sub";
    for (const std::string& name : throughSubs)
        EXPECT_TRUE(pages.contains(ReachLower(name))) << "a sub links " << name << ", which has no template";
}

}  // namespace
