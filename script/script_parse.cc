// Reading a template into its tree: line kinds, the statement tokenizer, text lines with their
// substitutions, block headers, middle and end lines, include lines and sub definitions.
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "script/script.h"
#include "script/script_syntax.h"
#include "script/script_eval.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

bool IsNameByte(unsigned char c) { return IsAsciiAlnum(c) || c == '_'; }

bool LineStartsWith(const char* line, int32_t length, const char* prefix) {
    int32_t n = static_cast<int32_t>(std::strlen(prefix));
    return length >= n && std::memcmp(line, prefix, static_cast<size_t>(n)) == 0;
}

// Whether the text ends, at a character boundary, with two backslash characters (the second
// byte of a double-byte character can be 0x5C and is not a backslash).
bool EndsWithTwoBackslashes(const char* text, int32_t length) {
    // Only the last two bytes can make it true; the walk below tells whether they are characters.
    if (length < 2 || text[length - 1] != '\\' || text[length - 2] != '\\') return false;
    int32_t run = 0;
    for (int32_t i = 0; i < length;) {
        if (IsSjisLeadByte(text[i]) && i + 1 < length) {
            run = 0;
            i += 2;
            continue;
        }
        run = text[i] == '\\' ? run + 1 : 0;
        ++i;
    }
    return run >= 2;
}

// Keeps nesting within bounds while a block parses its body.
class DepthGuard {
public:
    explicit DepthGuard(HScriptReader& reader) : m_reader(reader) {
        if (++m_reader.m_depth > kMaxBlockDepth) {
            --m_reader.m_depth;
            SyntaxError();
        }
    }
    ~DepthGuard() { --m_reader.m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    HScriptReader& m_reader;
};

}  // namespace

const HString HScriptTokens::kNoToken;

namespace {

// One token's bytes within the statement text.
struct TokenSpan {
    int32_t start;
    int32_t length;
};

// What a byte is to the tokenizer's word loop, looked up once per byte.
enum : unsigned char { kWordByte = 0, kWordEnd = 1, kWordLead = 2 };

struct WordByteTable {
    unsigned char kind[256];
    constexpr WordByteTable() : kind{} {
        for (int c = 0; c < 256; ++c) {
            bool space = (c >= 0x09 && c <= 0x0D) || c == 0x20;
            kind[c] = space || c == '(' || c == ')' ? kWordEnd : IsSjisLeadByte(c) ? kWordLead : kWordByte;
        }
    }
};
constexpr WordByteTable kWordBytes;

}  // namespace

void TokenizeStatement(const char* text, int32_t length, HScriptTokens& out) {
    out.RemoveAll();
    // The spans are found first, so that the token list is sized once: growing it token by
    // token was a third of the tokenizer's cost on every template line.
    constexpr int32_t kLocalSpans = 32;
    TokenSpan local[kLocalSpans];
    std::vector<TokenSpan> more;
    int32_t count = 0;
    auto add = [&](int32_t start, int32_t n) {
        if (count < kLocalSpans) local[count] = TokenSpan{start, n};
        else more.push_back(TokenSpan{start, n});
        ++count;
    };
    bool sign = false;
    int32_t i = 0;
    while (i < length) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSpaceChar(c)) {
            ++i;
            continue;
        }
        if (c == '"') {
            int32_t start = ++i;
            while (i < length && text[i] != '"') ++i;
            int32_t end = i;
            if (i < length) {
                ++i;
            } else {
                // A quoted token that runs to the end of the line does not take the line break.
                while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
            }
            add(start, end - start);
            continue;
        }
        if (c == '(' || c == ')') {
            add(i, 1);
            ++i;
            continue;
        }
        int32_t start = i;
        while (i < length) {
            unsigned char kind = kWordBytes.kind[static_cast<unsigned char>(text[i])];
            if (kind == kWordEnd) break;
            i += (kind == kWordLead && i + 1 < length) ? 2 : 1;
        }
        add(start, i - start);
        if (i - start == 1 && (text[start] == '+' || text[start] == '-') && i < length &&
            IsSpaceChar(static_cast<unsigned char>(text[i])))
            sign = true;
    }
    out.Reserve(count);
    for (int32_t k = 0; k < count; ++k) {
        const TokenSpan& span = k < kLocalSpans ? local[k] : more[static_cast<size_t>(k - kLocalSpans)];
        out.Add(text + span.start, span.length);
    }
    if (sign) out.SetSign();
}

int32_t ScanTemplateName(const char* text, int32_t length, bool afterDot, int32_t* consumed) {
    if (consumed) *consumed = 0;
    int32_t i = 0;
    if (afterDot) {
        while (i < length && IsNameByte(static_cast<unsigned char>(text[i]))) ++i;
        return i;
    }
    while (i < length) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsNameByte(c) || c == '.') {
            ++i;
        } else if (c == '$' && i > 0 && text[i - 1] == '.') {
            ++i;
        } else {
            if (c == '$' && consumed) *consumed = 1;
            break;
        }
    }
    return i;
}

bool HScriptReader::ReadLine() {
    ++m_lineNumber;
    // A piece holds at most kBufferSize - 2 bytes before its NUL, as a line of the stream
    // read into kBufferSize - 1 bytes would.
    constexpr int32_t kLongest = kBufferSize - 2;
    int32_t n = 0;
    bool ended = false;
    while (!ended && n < kLongest) {
        if (m_blockStart == m_blockEnd) {
            if (m_fileEnd) break;
            m_blockStart = 0;
            m_blockEnd = static_cast<int32_t>(m_file->Read(m_block, kBlockSize));
            // A read falls short of the count only at the end of the file.
            if (m_blockEnd < kBlockSize) m_fileEnd = true;
            if (m_blockEnd == 0) break;
        }
        int32_t take = m_blockEnd - m_blockStart;
        if (take > kLongest - n) take = kLongest - n;
        const char* from = m_block + m_blockStart;
        if (const void* newline = std::memchr(from, '\n', static_cast<size_t>(take))) {
            take = static_cast<int32_t>(static_cast<const char*>(newline) - from) + 1;
            ended = true;
        }
        std::memcpy(m_buffer + n, from, static_cast<size_t>(take));
        m_blockStart += take;
        n += take;
    }
    m_buffer[n] = '\0';
    if (n == 0) {
        m_length = 0;
        return false;
    }
    m_length = static_cast<int32_t>(std::strlen(m_buffer));
    return true;
}

// ---- blocks

HScriptFlow::HScriptFlow(int32_t type) { m_code = type; }

HScriptFlow::HScriptFlow(int32_t type, HScriptTokens& tokens) {
    m_code = type;
    m_tokens.Swap(tokens);
    switch (type) {
        case kBlockFor:
            if (m_tokens[1].GetAt(0) != '$' || m_tokens[2].Compare("=") != 0 || m_tokens[3].IsEmpty() ||
                !Keyword(m_tokens[4], "to") || m_tokens[5].IsEmpty())
                SyntaxError();
            break;
        case kBlockForEach:
            if (m_tokens[2].GetAt(0) != '$' || !Keyword(m_tokens[3], "in") || m_tokens[4].GetAt(0) != '$')
                SyntaxError();
            break;
        case kBlockIf:
        case kBlockSelect:
        case kBlockCase: ParseCondition(1); break;
        default: break;
    }
}

HScriptFlow::~HScriptFlow() { RemoveAll(); }

void HScriptFlow::RemoveAll() {
    m_items.RemoveAll();
    m_cases.RemoveAll();
    delete m_branch;
    m_branch = nullptr;
    delete m_condition;
    m_condition = nullptr;
}

void HScriptFlow::AddItem(HScriptItem* item) {
    try {
        m_items.Add(item);
    } catch (...) {
        delete item;
        throw;
    }
}

void HScriptFlow::ParseCondition(int32_t from) {
    auto condition = std::make_unique<HEvalItems>(1, 0);
    int32_t position = from;
    condition->Parse(m_tokens, position);
    m_condition = condition.release();
}

int32_t HScriptFlow::IsBlockEnd(HScriptTokens& tokens, HScriptReader& reader, int32_t fileListAllowed) {
    const HString& word = tokens[0];
    switch (m_code) {
        case kBlockFor:
        case kBlockForEach: return Keyword(word, "next") ? 1 : 0;
        case kBlockIf:
            if (Keyword(word, "elif")) {
                auto* branch = new HScriptFlow(kBlockPlain);
                m_branch = branch;
                branch->m_code = kBlockIf;
                branch->m_tokens.Swap(tokens);
                branch->ParseCondition(1);
                branch->ParseBody(reader, fileListAllowed);
                return 1;
            }
            if (Keyword(word, "else")) {
                m_branch = new HScriptFlow(kBlockElse);
                m_branch->ParseBody(reader, fileListAllowed);
                return 1;
            }
            return Keyword(word, "endif") ? 1 : 0;
        case kBlockElse: return Keyword(word, "endif") ? 1 : 0;
        case kBlockSelect:
            if (Keyword(word, "case")) {
                reader.m_endTokens.Swap(tokens);
                ParseSelectCases(reader, fileListAllowed);
                return 1;
            }
            return Keyword(word, "endselect") ? 1 : 0;
        case kBlockCase:
            if (Keyword(word, "case") || Keyword(word, "default") || Keyword(word, "endselect")) {
                reader.m_endTokens.Swap(tokens);
                return 1;
            }
            return 0;
        case kBlockDefault:
            if (Keyword(word, "endselect")) {
                reader.m_endTokens.Swap(tokens);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

// The chain of case and default blocks, from the first "case" line (in the reader's end slot)
// to "endselect" or the end of the file.
int32_t HScriptFlow::ParseSelectCases(HScriptReader& reader, int32_t fileListAllowed) {
    for (;;) {
        HScriptTokens line;
        line.Swap(reader.m_endTokens);
        HScriptFlow* block;
        if (Keyword(line[0], "case")) {
            block = new HScriptFlow(kBlockPlain);
            m_cases.Add(block);
            block->m_code = kBlockCase;
            block->m_tokens.Swap(line);
            block->ParseCondition(1);
        } else if (Keyword(line[0], "default")) {
            delete m_branch;
            m_branch = block = new HScriptFlow(kBlockDefault);
        } else {
            return 1;  // endselect
        }
        if (!block->ParseBody(reader, fileListAllowed)) return 0;
    }
}

int32_t HScriptSub::IsBlockEnd(HScriptTokens& tokens, HScriptReader&, int32_t) {
    return Keyword(tokens[0], "endsub") ? 1 : 0;
}

int32_t HScriptFlow::ParseBody(HScriptReader& reader, int32_t fileListAllowed) {
    DepthGuard depth(reader);
    HScriptTokens tokens;
    while (reader.ReadLine()) {
        const char* line = reader.GetLine();
        int32_t length = reader.GetLength();
        if (length >= 2 && line[0] == '\'' && line[1] == '\'') continue;
        if (length >= 1 && line[0] == '\'') {
            TokenizeStatement(line + 1, length - 1, tokens);
            if (tokens.GetCount() == 0) continue;
            if (IsBlockEnd(tokens, reader, fileListAllowed)) return 1;
            const HString& word = tokens[0];
            if (Keyword(word, "for") || Keyword(word, "if") || Keyword(word, "select")) {
                int32_t type = Keyword(word, "if")           ? kBlockIf
                               : Keyword(word, "select")     ? kBlockSelect
                               : Keyword(tokens[1], "each") ? kBlockForEach
                                                             : kBlockFor;
                auto* block = new HScriptFlow(type, tokens);
                AddItem(block);
                if (!block->ParseBody(reader, fileListAllowed)) return 0;
            } else if (Keyword(word, "sub")) {
                if (tokens[1].IsEmpty()) SyntaxError();
                HScriptSub* sub = GetScriptSubMap().GetOrAdd(tokens[1].GetText());
                sub->m_tokens.Swap(tokens);
                AddItem(new HScriptSubEntry(sub));
                if (!sub->ParseBody(reader, fileListAllowed)) return 0;
            } else {
                AddItem(new HScriptLine(tokens));
            }
            continue;
        }
        if (LineStartsWith(line, length, "<!--#include file=\"") ||
            (fileListAllowed && LineStartsWith(line, length, "<!--#include files=\""))) {
            ParseIncludeLine(line, length, fileListAllowed);
            continue;
        }
        if (length > 0) ParseTextLine(line, length);
    }
    return 0;
}

void HScriptFlow::ParseIncludeLine(const char* line, int32_t length, int32_t fileListAllowed) {
    bool list = line[17] == 's';
    const char* start = line + (list ? 20 : 19);
    const char* end = static_cast<const char*>(std::memchr(start, '"', static_cast<size_t>(line + length - start)));
    if (!end) return;
    if (!list) {
        AddItem(new HScriptInclude(start, static_cast<int32_t>(end - start)));
        return;
    }
    HString pattern(start, static_cast<int32_t>(end - start));
    HString path;
    if (!GetScript().GetTemplatePath(pattern.GetText(), path)) return;
    HStringList names;
    ListDirectory(path.GetText(), &names, kListFiles);
    // A pattern in a subfolder keeps that folder before each name, so the includes find their
    // files again below the template folder.
    int32_t folder = pattern.ReverseFind('/') + 1;
    for (auto* node = names.GetHeadPosition(); node; node = node->next) {
        const HString& found = node->data;
        HString name(pattern.GetText(), folder);
        name.Append(found.GetText() + found.ReverseFind('/') + 1);
        AddItem(new HScriptInclude(name.GetText()));
    }
}

namespace {

// Whether the line's text before a substitution ends by opening the quoted value of an address
// attribute (href=", src=", ...), the name at the line's start or after a blank.
bool StartsUrlAttribute(const char* line, int32_t length) {
    for (const char* name : {"href=\"", "src=\"", "action=\"", "background=\""}) {
        int32_t n = static_cast<int32_t>(std::strlen(name));
        if (length < n) continue;
        if (strncasecmp(line + length - n, name, static_cast<size_t>(n)) != 0) continue;
        if (length == n) return true;
        char before = line[length - n - 1];
        if (before == ' ' || before == '\t' || before == '\r' || before == '\n') return true;
    }
    return false;
}

}  // namespace

void HScriptFlow::ParseTextLine(const char* line, int32_t length) {
    if (length > HScriptReader::kBufferSize - 1) length = HScriptReader::kBufferSize - 1;
    int32_t runStart = 0;
    int32_t i = 0;
    while (i < length) {
        // i is at a character's first byte. A "$" is never a second byte, so the next one is
        // found by memchr; only when a lead byte stands before it must the characters between
        // be walked, to learn whether that lead byte takes the "$" as its second byte.
        const void* found = std::memchr(line + i, '$', static_cast<size_t>(length - i));
        if (!found) break;
        int32_t dollar = static_cast<int32_t>(static_cast<const char*>(found) - line);
        if (dollar > i && IsSjisLeadByte(line[dollar - 1])) {
            while (i < dollar) i += (IsSjisLeadByte(line[i]) && i + 1 < length) ? 2 : 1;
            if (i != dollar) continue;
        }
        i = dollar;
        if (i + 1 >= length || !(IsAsciiLetter(static_cast<unsigned char>(line[i + 1])) || line[i + 1] == '_')) {
            ++i;
            continue;
        }
        if (i > runStart) AddItem(new HScriptItem(line + runStart, i - runStart));
        int32_t consumed = 0;
        bool afterDot = i > 0 && line[i - 1] == '.';
        int32_t n = ScanTemplateName(line + i + 1, length - i - 1, afterDot, &consumed);
        auto* embed = new HScriptEmbed(line + i + 1, n);
        embed->m_urlAttribute = StartsUrlAttribute(line, i);
        AddItem(embed);
        i += 1 + n + consumed;
        runStart = i;
    }
    if (runStart >= length) return;
    auto* text = new HScriptItem(line + runStart, length - runStart);
    AddItem(text);
    // Two backslashes before the line break join the next line to this one.
    HString& t = text->m_text;
    int32_t end = t.GetLength();
    if (end && t.GetAt(end - 1) == '\n') {
        --end;
        if (end && t.GetAt(end - 1) == '\r') --end;
        if (EndsWithTwoBackslashes(t.GetText(), end)) t.Truncate(end - 2);
    }
}
