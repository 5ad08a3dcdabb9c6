// Loading and running a template: the interpreter's pass over the root block with the footer
// and body-tag rules, running blocks, includes and sub calls, and the text writers of items.
#include "script/script.h"

#include <cstring>
#include <memory>

#include "objstore/map.h"
#include "objstore/object.h"
#include "script/html_writer.h"
#include "script/script_eval.h"
#include "server/server.h"
#include "server/system.h"
#include "tktools/exceptions.h"

namespace {

// Counts one level of nesting of a kind (includes, sub calls) for the life of a run.
class NestingGuard {
public:
    // The limit is tested before the count rises, so a constructor that throws leaves the depth
    // unchanged; its destructor would not run to lower it again. With a limit of 3, depths 0, 1
    // and 2 enter and the fourth level throws.
    NestingGuard(int32_t& depth, int32_t limit) : m_depth(depth) {
        if (m_depth >= limit) throw HServerException(HErrorCode::kTemplateSyntax);
        ++m_depth;
    }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int32_t& m_depth;
};

bool HasAny(const HString& text, const char* a, const char* b, const char* c) {
    return text.Find(a) >= 0 || text.Find(b) >= 0 || text.Find(c) >= 0;
}

}  // namespace

HScript& GetScript() {
    static HScript script;
    return script;
}

HScript::HScript() = default;

HRequest& HScript::Request() {
    if (m_server == nullptr) throw HInvalidArgumentException("Script", __LINE__);
    return m_server->GetRequest();
}

HCGIArgs& HScript::Args() { return Request().GetArgs(); }
HResponse& HScript::Output() { return Request().GetResponse(); }
HScript::~HScript() { m_root.RemoveAll(); }

int32_t HScript::Load(HStdioFile& file) {
    // LoadKept may have pointed m_running at a kept tree, so it is set back to the root that is
    // parsed here.
    m_running = &m_root;
    m_root.RemoveAll();
    // The cache holds bare pointers to include nodes. It is emptied along with the old tree, or
    // FindInclude would read nodes that are gone.
    m_includeCache.clear();
    HScriptReader reader(file);
    try {
        return m_root.ParseBody(reader, 1);
    } catch (const HToolsException& e) {
        // The line number has to be taken here, since the reader ends with this call. The
        // exception thrown next carries the code alone.
        if (e.GetCode() == ToInt(HErrorCode::kTemplateSyntax) && m_system) m_system->SetErrorLine(reader.GetLineNumber());
        throw HToolsException(e.GetCode());
    } catch (int32_t code) {
        if (code == ToInt(HErrorCode::kTemplateSyntax) && m_system) m_system->SetErrorLine(reader.GetLineNumber());
        throw;
    }
}

void HScript::PrintFooter() {
    // Set before the server is called, so that anything run while the footer is written finds it
    // done and does not print a second one.
    m_footerDone = 1;
    if (m_server) m_server->PrintFooter();
}

// While m_bodyBegun is 0, items run from the first one on. Once an earlier run has set it, items
// are passed over up to and including the one with the body tag. For the items "<html>", "<body>"
// and "text", a first run writes all three; a run that starts with m_bodyBegun 1 and
// m_bodyTagWritten 0 writes just "text".
void HScript::Run() {
    int32_t begunHere = 0;
    for (auto* node = m_running->m_items.GetHeadPosition(); node;) {
        HScriptItem* item = m_running->m_items.GetNext(node);
        if (begunHere || !m_bodyBegun) {
            // The footer goes out ahead of the whole item that holds the closing tag. The test
            // reads the item's own m_text, not the items nested within a block.
            if (!m_footerDone && HasAny(item->m_text, "</body", "</BODY", "</Body")) PrintFooter();
            // A result other than kRunGoOn ends the pass, yet the footer check after the loop
            // still applies.
            if (item->Run() != kRunGoOn) break;
            if (begunHere) continue;
        }
        if (!m_bodyTagWritten && !HasAny(item->m_text, "<body", "<BODY", "<Body")) continue;
        begunHere = 1;
        m_bodyBegun = 1;
    }
    if (!m_footerDone && m_server && m_server->IsHtmlPage()) PrintFooter();
}

// One counter serves all loops, nested ones included. With a limit of 3 the fourth pass throws; a
// limit of 0 or below turns the counting off.
void HScript::CountLoopPass() {
    if (m_loopPassLimit > 0 && ++m_loopPasses > m_loopPassLimit) throw HServerException(HErrorCode::kInvalidArgument);
}

// Names are compared as written in the template, byte for byte and with case, before any $name in
// them is replaced. Equal lengths are required first, which keeps memcmp inside both buffers.
HScriptInclude* HScript::FindInclude(const std::vector<HScriptInclude*>& includes, const HString& rawName) {
    for (HScriptInclude* include : includes)
        if (include->m_text.GetLength() == rawName.GetLength() &&
            std::memcmp(include->m_text.GetText(), rawName.GetText(), static_cast<size_t>(rawName.GetLength())) == 0)
            return include;
    return nullptr;
}

HScriptInclude* HScript::FindCachedInclude(const HString& rawName) { return FindInclude(m_includeCache, rawName); }

// ---- items

int32_t HScriptItem::Run() {
    if (!m_text.IsEmpty()) GetScript().Output().PutPageText(std::string_view(m_text.GetText(), static_cast<size_t>(m_text.GetLength())));
    return kRunGoOn;
}

int32_t HScriptEmbed::Run() {
    HScript& script = GetScript();
    // A leading "_" is not part of the variable's name. It sends the value out by the same call as
    // the template's own text instead of through PrintSubstitution.
    if (m_text.GetAt(0) == '_') {
        HValue value = script.GetValue(m_text.GetText() + 1);
        script.Output().PutPageText(value.AsString());
        return kRunGoOn;
    }
    HValue value = script.GetValue(m_text.GetText());
    if (m_urlAttribute) PrintUrlSubstitution(value.AsString());
    else PrintSubstitution(value.AsString());
    return kRunGoOn;
}

// ---- blocks

int32_t HScriptFlow::RunItems() {
    for (auto* node = m_items.GetHeadPosition(); node;) {
        HScriptItem* item = m_items.GetNext(node);
        // A sub's definition writes nothing where it stands; its items run through Invoke.
        if (item->IsType(kBlockSub)) continue;
        int32_t result = item->Run();
        if (result != kRunGoOn) return result;
    }
    return kRunGoOn;
}

int32_t HScriptFlow::Run() {
    NestingGuard depth(GetScript().m_runDepth, kMaxRunDepth);
    switch (m_code) {
        case kBlockFor: return RunFor();
        case kBlockForEach: return RunForEach();
        case kBlockIf:
            if (m_condition && m_condition->IsTrue()) return RunItems();
            // The branch is run as a block of its own, so it can test a further condition and pass
            // on to its own branch. Each such step counts one more level of m_runDepth. A missing
            // condition counts as false.
            return m_branch ? m_branch->Run() : kRunGoOn;
        case kBlockSelect: return RunSelect();
        case kBlockSub: return kRunGoOn;
        default: return RunItems();
    }
}

int32_t HScriptFlow::RunFor() {
    HScript& script = GetScript();
    // Both bounds are evaluated once, before the first pass, so the body cannot move them. From 5
    // to 3 makes no pass at all.
    int32_t from = script.EvaluateOperand(m_tokens[3]).AsInt();
    int32_t to = script.EvaluateOperand(m_tokens[5]).AsInt();
    const char* name = m_tokens[1].GetText() + 1;
    // Counted in 64 bits: an end value at the top of the range must not wrap the counter.
    for (int64_t i = from; i <= to; ++i) {
        script.CountLoopPass();
        // The variable is set anew from i on each pass; a body that assigns to it does not change
        // the number of passes.
        script.SetCounterVariable(name, static_cast<int32_t>(i));
        int32_t result = RunItems();
        // An exit ends this loop alone and is turned into kRunGoOn for the enclosing block, while
        // an abort is handed up unchanged.
        if (result == kRunExit) return kRunGoOn;
        if (result == kRunAbort) return kRunAbort;
    }
    return kRunGoOn;
}

// The source is tried as an object path first. A vector's elements go to a template variable, the
// members of a collection or map to an object variable, and an object of another type gives no
// passes. Request arguments are used when the path leads to no object.
int32_t HScriptFlow::RunForEach() {
    HScript& script = GetScript();
    const char* variable = m_tokens[2].GetText() + 1;
    const HString& source = m_tokens[4];
    auto step = [&]() -> int32_t {
        script.CountLoopPass();
        int32_t result = RunItems();
        if (result == kRunExit) return kRunGoOn;  // ends the loop normally
        if (result == kRunAbort) return kRunAbort;
        // The callers take r >= 0 as the end of the loop, so the run codes returned above must not
        // be negative.
        return -1;  // go on with the next element
    };
    if (HObject* object = script.ResolveObjectPath(source.GetText() + 1)) {
        if (HVector* vector = AsVector(object)) {
            HVectorIterator* it = vector->GetIterator();
            while (it && it->HasMore()) {
                script.SetTemplateVariable(variable, it->Next());
                int32_t r = step();
                if (r >= 0) return r;
            }
            return kRunGoOn;
        }
        // The iterator belongs to the collection or map; it is not deleted.
        HIterator* it = nullptr;
        if (HCollection* collection = AsCollection(object)) it = collection->GetIterator();
        else if (HCalendar* map = AsDWordMap(object)) it = map->Begin();
        else return kRunGoOn;
        const HString& filter = m_tokens[5];
        while (it && it->HasMore()) {
            HObject* member = it->Next();
            // A member that the filter rejects leaves the variable as it was and uses up no loop
            // pass. Without a system object the filter is ignored.
            if (!filter.IsEmpty() && script.m_system && !script.m_system->FilterObject(member, filter.GetText()))
                continue;
            script.SetObjectVariable(variable, member);
            int32_t r = step();
            if (r >= 0) return r;
        }
        return kRunGoOn;
    }
    // The repeated request arguments of one name, in request order. The k-th of them is looked
    // up again on each pass: the body may add or remove arguments, which moves the entries.
    const char* name = source.GetText() + 1;
    HCGIArgs& args = script.Args();
    for (size_t k = 0;; ++k) {
        // Done on each pass because the body may have removed the argument, and before the search
        // because adding one may move the entries that it points to.
        if (!args.FindByName(variable)) args.Add(variable);
        HProperty* entry = nullptr;
        size_t seen = 0;
        for (size_t i = 0; i < args.GetCount() && !entry; ++i) {
            HProperty& candidate = args.GetAt(i);
            // For source name a and arguments a=1, b=2, a=3: k=0 stops at a=1, k=1 counts that one
            // and stops at a=3, and k=2 finds nothing, which ends the loop.
            if (candidate.GetName().CompareNoCase(name) == 0 && seen++ == k) entry = &candidate;
        }
        if (!entry) return kRunGoOn;
        HProperty* target = args.FindByName(variable);
        // Happens when the loop variable bears the source's own name: its own entry is passed over
        // without running the body.
        if (target == entry) continue;
        target->SetValue(entry->GetValue());
        int32_t r = step();
        if (r >= 0) return r;
    }
}

int32_t HScriptFlow::RunSelect() {
    HValue value = m_condition ? m_condition->GetValue() : HValue();
    for (auto* node = m_cases.GetHeadPosition(); node;) {
        HScriptFlow* block = m_cases.GetNext(node);
        // The first equal case runs and later case values are not evaluated, so there is no
        // falling through. Without a match m_branch serves as the default.
        if (block->m_condition && block->m_condition->GetValue().Compare(value) == 0) return block->RunItems();
    }
    return m_branch ? m_branch->RunItems() : kRunGoOn;
}

// ---- includes

HScriptInclude::HScriptInclude(const char* name, int32_t length) : HScriptFlow(kBlockInclude) {
    m_text.Assign(name, length);
}

HScriptInclude::~HScriptInclude() { delete m_aheadSubs; }

void HScriptInclude::Prepare() {
    HScript& script = GetScript();
    // The items were parsed with the kept tree. What remains for this run is to lend the file's
    // subs to the process's map and to enter the include in the cache.
    if (m_readAhead) {
        if (m_aheadSubs) GetScriptSubMap().LendAll(*m_aheadSubs);
        script.CacheInclude(this);
        return;
    }
    // Set before anything can fail. Each early return below leaves the include without items, so
    // it writes nothing and is not tried again.
    m_prepared = 1;
    // The key is the raw name, so a later include written with the same $name uses the file read
    // first, even if the variable has changed since.
    if (HScriptInclude* cached = script.FindCachedInclude(m_text)) {
        m_delegate = cached;
        return;
    }
    // The first $name is replaced by the text of its value; that text may not name a folder.
    HString name;
    int32_t dollar = m_text.Find('$');
    if (dollar < 0) {
        name = m_text;
    } else {
        const char* rest = m_text.GetText() + dollar + 1;
        int32_t restLength = m_text.GetLength() - dollar - 1;
        int32_t consumed = 0;
        int32_t n = ScanTemplateName(rest, restLength, dollar > 0 && m_text.GetAt(dollar - 1) == '.', &consumed);
        HString path(rest, n);
        HValue value = script.GetValue(path.GetText());
        const char* text = value.AsString();
        if (std::strpbrk(text, "/\\:") || std::strstr(text, "..")) return;
        // For "box_$kind.html" the dollar is at 4, so "box_" is kept and the value follows it. The
        // n characters of the variable's name and the consumed ones after them are left out, and
        // the remainder is appended.
        name.Assign(m_text.GetText(), dollar);
        name.Append(text);
        name.Append(rest + n + consumed);
    }
    HString path;
    if (!script.GetTemplatePath(name.GetText(), path)) return;
    // Read without a stream: the reader cuts the lines itself.
    HFile file;
    HFileException status;
    if (!file.Open(path.GetText(), OpenRead, &status)) return;
    HScriptReader reader(file);
    // Reached once the file is open, so a name that failed never enters the cache, and another
    // include of that name tries for itself.
    script.CacheInclude(this);
    ParseBody(reader, 0);
}

int32_t HScriptInclude::Run() {
    HScript& script = GetScript();
    // For a read-ahead include the cache tells whether this run has prepared it, as its tree
    // outlives a single load. An include that ReadIncludesAhead gave a delegate already has
    // m_prepared set and goes straight on.
    if (m_readAhead ? !script.IsIncludeCached(this) : !m_prepared) Prepare();
    if (m_delegate) return m_delegate->Run();
    // These guards also end a file that includes itself: the inner include delegates to the outer
    // one, the depth grows with each round, and at a limit the guard throws.
    NestingGuard depth(script.m_includeDepth, kMaxIncludeDepth);
    NestingGuard running(script.m_runDepth, kMaxRunDepth);
    HScriptScopeGuard scope(script.m_scope, kScopeInclude, this);
    return RunItems();
}

// ---- subs

int32_t HScriptSub::Invoke(HArgs& args) {
    HScript& script = GetScript();
    NestingGuard depth(script.m_subCallDepth, kMaxSubCallDepth);
    NestingGuard running(script.m_runDepth, kMaxRunDepth);
    // Opened before the parameters are declared, so that they are declared inside this call's
    // scope and not the caller's.
    HScriptScopeGuard scope(script.m_scope, kScopeSubCall, this);
    for (int32_t i = 2; i < m_tokens.GetCount(); ++i) {
        const HString& parameter = m_tokens[i];
        if (parameter.GetAt(0) != '$') continue;
        // Parameters start at token 2: tokens 2 and 3 take arguments 0 and 1. A token without "$"
        // is skipped but still uses up its position.
        const HValue& arg = args.GetAt(i - 2);
        // A null pointer is passed on as an empty value, so the body sees one kind of empty.
        bool empty = arg.IsEmpty() || (arg.GetType() == kValuePointer && !arg.GetPointer());
        script.DeclareLocalVariable(parameter.GetText() + 1, empty ? HValue::Empty() : arg);
    }
    return RunItems();
}

HScriptSub* HScriptSubMap::GetOrAdd(const char* name) {
    if (HScriptSub* sub = Lookup(name)) {
        (void)sub;
        // The first definition of a name wins. A repeated one still gets a sub for the caller to
        // fill, which Lookup never returns; m_unentered keeps it so that RemoveAll can delete it.
        auto fresh = std::make_unique<HScriptSub>();
        m_unentered.push_back(fresh.get());
        return fresh.release();
    }
    auto sub = std::make_unique<HScriptSub>();
    m_subs.push_back(Entry{HString(name), sub.get()});
    return sub.release();
}

// The entries are marked as not owned: the other map keeps the subs and must outlive their use
// here. A name already present keeps its present sub.
void HScriptSubMap::LendAll(const HScriptSubMap& other) {
    m_subs.reserve(m_subs.size() + other.m_subs.size());
    for (const Entry& e : other.m_subs)
        if (!Lookup(e.name.GetText())) m_subs.push_back(Entry{e.name, e.sub, false});
}

HScriptSub* HScriptSubMap::Lookup(const char* name) {
    for (Entry& e : m_subs)
        if (e.name.CompareNoCase(name) == 0) return e.sub;
    return nullptr;
}

void HScriptSubMap::RemoveAll() {
    for (Entry& e : m_subs)
        if (e.owned) delete e.sub;
    for (HScriptSub* sub : m_unentered) delete sub;
    m_subs.clear();
    m_unentered.clear();
}

HScriptSubMap& GetScriptSubMap() {
    static HScriptSubMap map;
    return map;
}
