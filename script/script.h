// The template interpreter of the process: loads a page template into a tree of items and runs
// it, resolving names against the system object, its named objects and the template variables.
// It calls down into the server (page output, footer, template folder) and into objects through
// HObject; nothing below calls up into it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_items.h"
#include "tktools/cfxmap.h"
#include "tktools/value.h"

class HCGIArgs;
class HObject;
class HRequest;
class HResponse;
class HServer;
class HSystem;

// Bounds on nesting, so that a template cannot exhaust the stack: includes that include
// themselves, subs that call themselves, blocks nested in one file.
inline constexpr int32_t kMaxIncludeDepth = 16;
inline constexpr int32_t kMaxSubCallDepth = 64;
inline constexpr int32_t kMaxBlockDepth = 64;
// Blocks, includes and sub calls running inside one another, all kinds together.
inline constexpr int32_t kMaxRunDepth = 256;

enum ScopeKind : int32_t { kScopeSubCall = 1, kScopeInclude = 2 };

class HScriptScopeRegistry {
public:
    HScriptScopeRegistry() { m_values.SetHashTableSize(17); }
    virtual ~HScriptScopeRegistry() = default;

    HHashMapStringToValue m_values;
    HScriptScopeRegistry* m_next = nullptr;
    const void* m_owner = nullptr;
    int32_t m_kind = 0;
};

// The stack of variable scopes of sub calls and includes, innermost first; popped scopes are
// kept for reuse.
class HScriptScope {
public:
    virtual ~HScriptScope();
    void Push(int32_t kind, const void* owner);
    void Pop(int32_t kind, const void* owner);
    HScriptScopeRegistry* Innermost() const { return m_stack; }
    // The innermost scope when it is a sub-call scope.
    HScriptScopeRegistry* SubCallScope() const {
        return m_stack && m_stack->m_kind == kScopeSubCall ? m_stack : nullptr;
    }

private:
    HScriptScopeRegistry* m_stack = nullptr;
    HScriptScopeRegistry* m_free = nullptr;
};

// Pushes a scope for the life of a block; pops it also when an exception passes.
class HScriptScopeGuard {
public:
    HScriptScopeGuard(HScriptScope& scope, int32_t kind, const void* owner)
        : m_scope(scope), m_kind(kind), m_owner(owner) {
        m_scope.Push(kind, owner);
    }
    ~HScriptScopeGuard() { m_scope.Pop(m_kind, m_owner); }
    HScriptScopeGuard(const HScriptScopeGuard&) = delete;
    HScriptScopeGuard& operator=(const HScriptScopeGuard&) = delete;

private:
    HScriptScope& m_scope;
    int32_t m_kind;
    const void* m_owner;
};

class HScript {
public:
    HScript();
    virtual ~HScript();
    HScript(const HScript&) = delete;
    HScript& operator=(const HScript&) = delete;

    // Runs the root block, placing the server's footer (see script.cc).
    virtual void Run();
    // Parses the open template into the root block. A syntax error (301) stores its line as the
    // system object's error line and is raised again.
    virtual int32_t Load(HStdioFile& file);

    // The value of a path written without "$"; found is set when a variable supplied it.
    HValue GetValue(const char* path, int32_t* found = nullptr);
    HObject* ResolveObjectPath(const char* path);
    // The value of one operand token: a $path or a literal.
    HValue EvaluateOperand(const HString& token, int32_t* found = nullptr);
    // The value of one call argument: a $path (or the object it names), a literal, or a text
    // with $names expanded.
    HValue EvaluateArgument(const HString& token);
    // The token's text with every $name replaced by the text of its value.
    HString ExpandNames(const char* text, int32_t length);

    // The absolute path of a file of the template folder; false for a name that could leave it.
    bool GetTemplatePath(const char* name, HString& out);
    // Whether the name can only name a file below the template folder (what GetTemplatePath
    // checks).
    static bool IsTemplateFileName(const char* name);

    // Template variables (values in the innermost sub-call scope, else the argument store).
    const HValue* GetTemplateVariable(const char* name);
    void SetTemplateVariable(const char* name, const HValue& value);
    void RemoveTemplateVariable(const char* name);
    HObject* GetObjectVariable(const char* name);
    void SetObjectVariable(const char* name, HObject* object);
    void RemoveObjectVariable(const char* name) { RemoveTemplateVariable(name); }
    int32_t DeclareLocalVariable(const char* name, const HValue& value);
    int32_t DeclareLocalObject(const char* name, HObject* object);
    int32_t DeclareEmptyLocal(const char* name);
    void SetCounterVariable(const char* name, int32_t value);
    // The variable name.part (the request's parts of a form field), and its integer when it
    // is a long, else the fallback.
    HValue GetVariablePart(const char* name, const char* part);
    int32_t GetVariablePartInt(const char* name, const char* part, int32_t fallback);
    // A date, time or date-time sent as parts (name.Year, name.Hour ...), or an image button
    // (name.x), stored under the name; false when the request holds no such parts.
    bool ComposeArgumentValue(const char* name, HValue& out);
    // Whether a template variable's name begins with stem (ASCII case ignored).
    bool HasVariableStartingWith(std::string_view stem);
    // The pseudo-property of a value ($d.Year, $n.number, $v.Selected_3); empty when none applies.
    HValue GetValueProperty(const HValue& value, const char* part, int32_t* found = nullptr);

    // Page templates parsed before any request, by a process that forks the requests' processes
    // (server/warm_parent.h): KeepTemplates parses every ".html" file directly in folder (an
    // absolute path ending in '/') and keeps each tree with the subs it defined. The files that
    // a tree includes by a fixed name (no $name in it) are read into it too, as their first run
    // would read them, each kept with the subs it defines until that run. A page that does not
    // parse, or that includes a list of files (whose names are read at parse time), is not kept
    // and is read at its request; an included file that is missing or does not parse is left to
    // its run. Answers how many were kept; the subs of this process stay as they were.
    int32_t KeepTemplates(const std::string& folder);
    // Makes the kept tree of the file at path the tree that Run runs, as Load of the file would
    // have made it in a process that has loaded no template yet; each kept tree serves one load.
    // The tree and its subs are run where they lie, not moved: a forked child writes none of
    // the pages that hold them. False, and nothing changed, when no tree is kept of that very
    // file as it is now (its device, inode, size and times), one of the files read into the tree
    // is no longer the one read (by the same test, its name taken against the template folder of
    // this request), or a template of this process has defined subs.
    bool LoadKept(const std::string& path);

    // Include blocks that have read their file, by raw name; emptied by Load.
    HScriptInclude* FindCachedInclude(const HString& rawName);
    // The include of includes whose raw name is rawName, compared byte for byte; null if none.
    static HScriptInclude* FindInclude(const std::vector<HScriptInclude*>& includes, const HString& rawName);
    void CacheInclude(HScriptInclude* include) { m_includeCache.push_back(include); }
    bool IsIncludeCached(const HScriptInclude* include) const {
        return std::find(m_includeCache.begin(), m_includeCache.end(), include) != m_includeCache.end();
    }

    // Counts loop passes against the limit set for tests and fuzzing (0: none); past it the
    // run stops with HServerException 101.
    void SetLoopPassLimit(int64_t limit) { m_loopPassLimit = limit; m_loopPasses = 0; }
    void CountLoopPass();

    // The request the interpreter runs for, the attached server's: its arguments hold the
    // template's global variables, its response receives the page. Raises
    // HInvalidArgumentException when no server is attached.
    HRequest& Request();
    HCGIArgs& Args();
    HResponse& Output();

    HServer* m_server = nullptr;
    HSystem* m_system = nullptr;
    int32_t m_bodyBegun = 0;
    int32_t m_footerDone = 0;
    int32_t m_bodyTagWritten = 0;
    // The tree Load parses; Run runs it, or the kept tree that LoadKept chose.
    HScriptFlow m_root;
    HScriptScope m_scope;

    int32_t m_includeDepth = 0;
    int32_t m_subCallDepth = 0;
    int32_t m_runDepth = 0;

private:
    HValue GetPathValue(HObject* object, const char* rest, int32_t* found);
    HValue GetLeafValue(HObject* object, const char* name);
    HValue GetKeyedValue(HObject* object, const HValue& key);
    HValue GetPropertyValueProperty(HObject* object, const char* name, const char* part, int32_t* found);
    HValue GetSystemProperty(const char* name);
    // Whether the innermost sub-call scope holds the name (a value or an object).
    bool HoldsLocal(const char* name);
    HObject* ResolveHead(const char* head);
    HObject* GetChildObject(HObject* object, const char* name);
    void PrintFooter();

    std::vector<HScriptInclude*> m_includeCache;
    // A kept tree and the file it was parsed from: device, inode, size and the modification and
    // change times in nanoseconds, which any rewrite or replacement of the file alters; and the
    // same of each file read into its includes, by the name the include gives.
    struct KeptFile {
        HString name;
        int64_t identity[6] = {};
    };
    struct KeptTemplate {
        int64_t identity[6] = {};
        HScriptFlow root;
        HScriptSubMap subs;
        std::vector<KeptFile> parts;
    };
    // Reads the files of block's fixed-name includes into them (see KeepTemplates).
    void ReadIncludesAhead(HScriptFlow& block, const std::string& folder, KeptTemplate& kept,
                           std::vector<HScriptInclude*>& read, int32_t depth);
    std::vector<std::unique_ptr<KeptTemplate>> m_kept;
    // The kept trees loaded already, each left where it lies (see LoadKept).
    std::vector<const KeptTemplate*> m_keptLoaded;
    HScriptFlow* m_running = &m_root;
    int64_t m_loopPassLimit = 0;
    int64_t m_loopPasses = 0;
};

// The interpreter of the process.
HScript& GetScript();
