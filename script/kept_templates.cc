// Page templates parsed once by a process that forks the requests' processes: each child takes
// the tree of its page instead of parsing the file again, while the file is unchanged.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "script/script.h"
#include "tktools/cfxfile.h"
#include "tktools/kept_strings.h"

namespace {

bool FileIdentity(const std::string& path, int64_t (&out)[6]) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out[0] = static_cast<int64_t>(st.st_dev);
    out[1] = static_cast<int64_t>(st.st_ino);
    out[2] = static_cast<int64_t>(st.st_size);
    out[3] = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out[4] = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    out[5] = static_cast<int64_t>(st.st_mode);
    return true;
}

// A list of files is resolved against the folder when the tree is built; a kept tree would
// miss files added after the start.
bool IncludesFileList(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && text.find("<!--#include files=\"") != std::string::npos;
}

// Every text of a kept tree is the process's for good: the children that run the tree copy
// and drop its tokens, names and text runs without writing to their buffers.
void KeepTreeStrings(HScriptItem& item);

void KeepSubStrings(HScriptSubMap& subs) {
    subs.ForEachSub([](const HString* name, HScriptSub& sub) {
        if (name) KeepStringForProcess(*name);
        KeepTreeStrings(sub);
    });
}

void KeepTreeStrings(HScriptItem& item) {
    KeepStringForProcess(item.m_text);
    auto* line = dynamic_cast<HScriptLine*>(&item);
    if (!line) return;
    for (int32_t i = 0; i < line->m_tokens.GetCount(); ++i) KeepStringForProcess(line->m_tokens[i]);
    auto* flow = dynamic_cast<HScriptFlow*>(line);
    if (!flow) return;
    for (auto* node = flow->m_items.GetHeadPosition(); node;) KeepTreeStrings(*flow->m_items.GetNext(node));
    if (flow->m_branch) KeepTreeStrings(*flow->m_branch);
    for (auto* node = flow->m_cases.GetHeadPosition(); node;) KeepTreeStrings(*flow->m_cases.GetNext(node));
    if (auto* include = dynamic_cast<HScriptInclude*>(flow); include && include->m_aheadSubs)
        KeepSubStrings(*include->m_aheadSubs);
    if (auto* entry = dynamic_cast<HScriptSubEntry*>(flow)) KeepTreeStrings(*entry->m_sub);
}

}  // namespace

int32_t HScript::KeepTemplates(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (length > 5 && std::strcmp(entry->d_name + length - 5, ".html") == 0) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    HScriptSubMap& processSubs = GetScriptSubMap();
    // The parser enters subs into the process's map: it is set aside while the folder is parsed.
    HScriptSubMap before;
    before.Swap(processSubs);
    int32_t kept = 0;
    for (const std::string& name : names) {
        auto entry = std::make_unique<KeptTemplate>();
        const std::string path = folder + name;
        if (!FileIdentity(path, entry->identity) || IncludesFileList(path)) continue;
        HFile file;
        HFileException status;
        if (!file.Open(path.c_str(), OpenRead, &status)) continue;
        HScriptReader reader(file);
        try {
            entry->root.ParseBody(reader, 1);
        } catch (...) {
            processSubs.RemoveAll();
            continue;
        }
        entry->subs.Swap(processSubs);
        std::vector<HScriptInclude*> read;
        ReadIncludesAhead(entry->root, folder, *entry, read, 0);
        KeepTreeStrings(entry->root);
        KeepSubStrings(entry->subs);
        for (KeptFile& part : entry->parts) KeepStringForProcess(part.name);
        m_kept.push_back(std::move(entry));
        ++kept;
    }
    before.Swap(processSubs);
    return kept;
}

void HScript::ReadIncludesAhead(HScriptFlow& block, const std::string& folder, KeptTemplate& kept,
                                std::vector<HScriptInclude*>& read, int32_t depth) {
    auto inner = [&](HScriptFlow* flow) {
        if (flow) ReadIncludesAhead(*flow, folder, kept, read, depth);
    };
    for (auto* node = block.m_items.GetHeadPosition(); node;) {
        HScriptItem* item = block.m_items.GetNext(node);
        auto* include = dynamic_cast<HScriptInclude*>(item);
        if (!include) {
            if (auto* entry = dynamic_cast<HScriptSubEntry*>(item)) inner(entry->m_sub);
            else inner(dynamic_cast<HScriptFlow*>(item));
            continue;
        }
        // A name made of a value is known only when the include runs; past the nesting that a
        // run allows, the run fails before it would read.
        const HString& name = include->m_text;
        if (name.Find('$') >= 0 || depth >= kMaxIncludeDepth) continue;
        // The run reads each name once and sends the includes of the same name to that one.
        if (HScriptInclude* same = FindInclude(read, name)) {
            include->m_delegate = same;
            include->m_prepared = 1;
            continue;
        }
        KeptFile part;
        part.name = name;
        const std::string path = folder + name.GetText();
        if (!IsTemplateFileName(name.GetText()) || !FileIdentity(path, part.identity)) continue;
        HFile file;
        HFileException status;
        if (!file.Open(path.c_str(), OpenRead, &status)) continue;
        HScriptReader reader(file);
        auto subs = std::make_unique<HScriptSubMap>();
        // The subs the file defines wait with the include (see HScriptInclude::m_aheadSubs).
        HScriptSubMap& processSubs = GetScriptSubMap();
        processSubs.Swap(*subs);
        read.push_back(include);
        try {
            include->ParseBody(reader, 0);
            processSubs.Swap(*subs);
        } catch (...) {
            // Left to its run, which meets the same error there.
            processSubs.Swap(*subs);
            include->RemoveAll();
            read.pop_back();
            continue;
        }
        if (!subs->IsEmpty()) include->m_aheadSubs = subs.release();
        include->m_readAhead = true;
        kept.parts.push_back(part);
        ReadIncludesAhead(*include, folder, kept, read, depth + 1);
    }
    inner(block.m_branch);
    for (auto* node = block.m_cases.GetHeadPosition(); node;) inner(block.m_cases.GetNext(node));
}

bool HScript::LoadKept(const std::string& path) {
    if (m_kept.empty() || !GetScriptSubMap().IsEmpty()) return false;
    // Found by the file itself rather than by its name, so that any path to it (a link of the
    // folder) finds it, and a file changed since finds nothing.
    int64_t now[6];
    if (!FileIdentity(path, now)) return false;
    auto found = std::find_if(m_kept.begin(), m_kept.end(), [&](const auto& k) {
        return std::equal(std::begin(now), std::end(now), std::begin(k->identity)) &&
               std::find(m_keptLoaded.begin(), m_keptLoaded.end(), k.get()) == m_keptLoaded.end();
    });
    if (found == m_kept.end()) return false;
    for (const KeptFile& part : (*found)->parts) {
        HString partPath;
        if (!GetTemplatePath(part.name.GetText(), partPath) || !FileIdentity(partPath.GetText(), now) ||
            !std::equal(std::begin(now), std::end(now), std::begin(part.identity)))
            return false;
    }
    m_root.RemoveAll();
    m_includeCache.clear();
    m_running = &(*found)->root;
    GetScriptSubMap().LendAll((*found)->subs);
    m_keptLoaded.push_back(found->get());
    return true;
}
