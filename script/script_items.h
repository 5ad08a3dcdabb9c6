// The tree of a parsed template: text runs, substitutions, statement lines and blocks (for,
// for each, if, select, include, sub), with the line source and the statement tokenizer.
#pragma once

#include <cstdint>
#include <vector>

#include "script/node_arena.h"
#include "tktools/args.h"
#include "tktools/cfxfile.h"
#include "tktools/cfxstring.h"
#include "tktools/items_template.h"

class HEvalItems;
class HObject;
class HScriptSub;
class HScriptSubMap;

// What Run of an item returns.
enum ScriptRunResult : int32_t { kRunGoOn = 0, kRunExit = 1, kRunContinue = 2, kRunAbort = 3 };

// The code field of a block.
enum ScriptBlockType : int32_t {
    kBlockPlain = 0,
    kBlockInclude = 1,
    kBlockFor = 2,
    kBlockForEach = 3,
    kBlockIf = 4,
    kBlockElse = 5,
    kBlockSelect = 6,
    kBlockCase = 7,
    kBlockDefault = 8,
    kBlockSub = 9,
};

// The tokens of one statement line; the sign flag is set once a lone "+" or "-" stood between
// blanks (a sum on the right side of an assignment).
class HScriptTokens {
public:
    int32_t GetCount() const { return static_cast<int32_t>(m_tokens.size()); }
    // The token at the index; the empty string outside the list.
    const HString& GetAt(int32_t i) const {
        return i >= 0 && i < GetCount() ? m_tokens[static_cast<size_t>(i)] : kNoToken;
    }
    const HString& operator[](int32_t i) const { return GetAt(i); }
    void Add(const char* text, int32_t length) { m_tokens.emplace_back(text, length); }
    void Reserve(int32_t n) { m_tokens.reserve(static_cast<size_t>(n)); }
    void RemoveAll() { m_tokens.clear(); m_sign = 0; }
    int32_t HasSign() const { return m_sign; }
    void SetSign() { m_sign = 1; }
    void Swap(HScriptTokens& other) {
        m_tokens.swap(other.m_tokens);
        std::swap(m_sign, other.m_sign);
    }

private:
    static const HString kNoToken;
    std::vector<HString, HNodeAllocator<HString>> m_tokens;
    int32_t m_sign = 0;
};

// Splits the statement text (after the apostrophe) into tokens.
void TokenizeStatement(const char* text, int32_t length, HScriptTokens& out);

// Scans a substitution name from its first byte (the byte after "$"). afterDot: the "$" came
// right after a "." (then only letters, digits and "_" belong to the name). Returns the
// name's length; *consumed is set to 1 when a terminating "$" ended the name.
int32_t ScanTemplateName(const char* text, int32_t length, bool afterDot, int32_t* consumed);

// The line source of the parser: one physical line at a time, line break kept. A line longer
// than the buffer arrives in pieces, each counted as a line; a line holding a NUL byte ends at it.
class HScriptReader {
public:
    static constexpr int32_t kBufferSize = 16384;

    explicit HScriptReader(HFile& file) : m_file(&file) { m_buffer[0] = '\0'; }
    // The next line; false at the end of the file.
    bool ReadLine();
    const char* GetLine() const { return m_buffer; }
    int32_t GetLength() const { return m_length; }
    int32_t GetLineNumber() const { return m_lineNumber; }

    // The end line that closed a case or default block, handed to the select block around it.
    HScriptTokens m_endTokens;
    // Blocks open around the line being parsed; bounded so that nesting cannot exhaust the stack.
    int32_t m_depth = 0;

private:
    // The file is read in blocks and cut into lines here: a stream read per line was a tenth
    // of the parser's instructions.
    static constexpr int32_t kBlockSize = 8192;

    HFile* m_file;
    int32_t m_lineNumber = 0;
    int32_t m_length = 0;
    int32_t m_blockStart = 0;
    int32_t m_blockEnd = 0;
    bool m_fileEnd = false;
    // Only the first byte is set: every line read ends in its NUL, and zeroing the whole buffer
    // for each template file was 3% of a list page's instructions.
    char m_buffer[kBufferSize];
    char m_block[kBlockSize];
};

class HScriptItem {
public:
    SCRIPT_NODE_ALLOCATION
    HScriptItem() = default;
    explicit HScriptItem(const char* text, int32_t length = -1) : m_text(text, length) {}
    HScriptItem(const HScriptItem&) = delete;
    HScriptItem& operator=(const HScriptItem&) = delete;
    virtual ~HScriptItem() = default;
    // Writes the text unchanged.
    virtual int32_t Run();
    virtual bool IsType(int32_t type) { return false; }

    const HString& GetText() const { return m_text; }
    HString m_text;
};

// A $name substitution; the text is the name without "$".
class HScriptEmbed : public HScriptItem {
public:
    using HScriptItem::HScriptItem;
    int32_t Run() override;
    // Set when the substitution begins the value of a link or image address attribute
    // (href="$x"): its every "&" is escaped, so a reference in a stored address stays text.
    bool m_urlAttribute = false;
};

// A statement line (the statements themselves are in script_line.cc).
class HScriptLine : public HScriptItem {
public:
    HScriptLine() = default;
    // Takes the tokens and checks the statement's form (HServerException 301).
    explicit HScriptLine(HScriptTokens& tokens);
    int32_t Run() override;

    // A call of $a.b.Method or of a sub, with the argument tokens from index first on.
    HValue CallPath(const HString& token, int32_t first);
    // Runs the sub with the argument values of the tokens from index first on.
    int32_t CallSub(HScriptSub* sub, int32_t first);
    void BuildArgs(HArgs& args, int32_t first);
    // A method of an object with the argument tokens from index first on: the list methods of
    // vectors, collections, maps and records run here, every other call goes to the object's
    // Call (container_methods.cc).
    HValue CallObjectMethod(HObject* object, const char* method, int32_t first);

    HScriptTokens m_tokens;
    int32_t m_code = 0;

private:
    HValue EvaluateRightSide(int32_t from, bool& present);
    int32_t ExecuteAssignment();
    void ExecuteSet();
    int32_t ExecuteCall();
    void ExecuteInit();
    void ExecuteToggle();
    void ExecuteInc();
    void ExecuteVar();
    void ExecuteVarSet();
    HObject* FindObjectSource(int32_t index);
    // The writing statements "options" and "view" (writing_statements.cc).
    void ExecuteOptions();
    void ExecuteOptionList(HObject* object, const HString* selected, int32_t allSelected);
    void ExecuteOptionRange();
    void ExecuteView();
    // The container methods' arguments: the value, the integer and the stored object (null when
    // the path names none) of the i-th argument token from first.
    HValue ArgumentValue(int32_t first, int32_t i);
    int32_t ArgumentInt(int32_t first, int32_t i);
    HObject* ArgumentObject(int32_t first, int32_t i);
};

class HScriptFlow : public HScriptLine {
public:
    // An empty block of the type.
    explicit HScriptFlow(int32_t type = kBlockPlain);
    // A block from its header line; the header must follow its form (HServerException 301).
    HScriptFlow(int32_t type, HScriptTokens& tokens);
    ~HScriptFlow() override;

    int32_t Run() override;
    bool IsType(int32_t type) override { return m_code == type; }
    // Reads lines into the block up to its end line (1) or the end of the file (0).
    virtual int32_t ParseBody(HScriptReader& reader, int32_t fileListAllowed);
    virtual int32_t IsBlockEnd(HScriptTokens& tokens, HScriptReader& reader, int32_t fileListAllowed);

    // Runs the items in order, skipping sub entries; the first result that is not 0 ends it.
    int32_t RunItems();
    void RemoveAll();
    void AddItem(HScriptItem* item);
    int32_t GetItemCount() const { return m_items.GetCount(); }

    HItems<HScriptItem> m_items;
    HScriptFlow* m_branch = nullptr;
    HEvalItems* m_condition = nullptr;
    HItems<HScriptFlow> m_cases;

private:
    void ParseCondition(int32_t from);
    int32_t RunFor();
    int32_t RunForEach();
    int32_t RunSelect();
    int32_t ParseSelectCases(HScriptReader& reader, int32_t fileListAllowed);
    void ParseTextLine(const char* line, int32_t length);
    void ParseIncludeLine(const char* line, int32_t length, int32_t fileListAllowed);
};

// An include line: its text is the raw file name. The file is read on the first run, unless a
// process that parses templates ahead (HScript::KeepTemplates) read it already.
class HScriptInclude : public HScriptFlow {
public:
    explicit HScriptInclude(const char* name, int32_t length = -1);
    ~HScriptInclude() override;
    int32_t Run() override;
    void Prepare();

    int32_t m_prepared = 0;
    HScriptInclude* m_delegate = nullptr;
    // Read ahead: the items are the file's already. The subs it defined wait in m_aheadSubs
    // (owned, and only lent to the process's map) and are entered into that map on the first
    // run, the moment at which reading the file then would have entered them. Such an include
    // knows its first run by the script's include cache, not by m_prepared: a forked child runs
    // the tree its parent kept, and a flag written in each include would copy as many of the
    // parent's pages.
    bool m_readAhead = false;
    HScriptSubMap* m_aheadSubs = nullptr;
};

class HScriptSub : public HScriptFlow {
public:
    HScriptSub() : HScriptFlow(kBlockSub) {}
    int32_t Run() override { return kRunGoOn; }
    int32_t IsBlockEnd(HScriptTokens& tokens, HScriptReader& reader, int32_t fileListAllowed) override;
    // Runs the body in a sub-call scope with the arguments bound to the parameters.
    int32_t Invoke(HArgs& args);
};

// Where a sub was defined; runs nothing.
class HScriptSubEntry : public HScriptFlow {
public:
    explicit HScriptSubEntry(HScriptSub* sub) : HScriptFlow(kBlockPlain), m_sub(sub) {}
    int32_t Run() override { return kRunGoOn; }
    bool IsType(int32_t type) override { return m_sub->IsType(type); }

    HScriptSub* m_sub;
};

// Template subs by name (ASCII case ignored); they live for the whole process. A map owns the
// subs it made or was given by Swap; those another map lends it stay the lender's.
class HScriptSubMap {
public:
    ~HScriptSubMap() { RemoveAll(); }
    // The sub of the name, made and entered when missing. A name already defined gets a fresh
    // sub that is not entered (kept for deletion), so the first definition stays.
    HScriptSub* GetOrAdd(const char* name);
    HScriptSub* Lookup(const char* name);
    void RemoveAll();
    bool IsEmpty() const { return m_subs.empty() && m_unentered.empty(); }
    // Enters every named sub of other as GetOrAdd would have, in their order, but lent: they
    // stay other's, and other is not written, so that a forked child enters the subs of its
    // parent's kept templates without copying their pages. A name this map defines already
    // keeps its sub. other must outlive this map's use of them.
    void LendAll(const HScriptSubMap& other);
    void Swap(HScriptSubMap& other) {
        m_subs.swap(other.m_subs);
        m_unentered.swap(other.m_unentered);
    }
    // Calls visit(name, sub) for each sub, the name null for those kept unentered.
    template <class Visit>
    void ForEachSub(Visit&& visit) {
        for (Entry& e : m_subs) visit(&e.name, *e.sub);
        for (HScriptSub* sub : m_unentered) visit(nullptr, *sub);
    }

private:
    struct Entry {
        HString name;
        HScriptSub* sub;
        bool owned = true;
    };
    std::vector<Entry> m_subs;
    std::vector<HScriptSub*> m_unentered;
};

HScriptSubMap& GetScriptSubMap();
