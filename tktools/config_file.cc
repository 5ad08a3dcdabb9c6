// Reading and atomically rewriting INI files.
#include "tktools/config_file.h"

#include <cerrno>
#include <cstring>

#include "platform/replace_file.h"
#include "platform/share_file.h"
#include "tktools/cfxfile.h"
#include "tktools/directory.h"
#include "tktools/encoding.h"
#include "tktools/value.h"

namespace {

const char kConfigSource[] = "ConfigFile";


void AppendBytes(HString& out, const char* bytes, int32_t count) { out.Append(bytes, count); }

// Reads one key or value; stop is '=' for a key, -1 for a value. Returns the index of the
// byte that ended it, or length.
int32_t ParseToken(const char* text, int32_t length, int stop, HString& out) {
    out.Assign("", 0);
    char quote = 0;
    for (int32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(c)) {
            if (i + 1 >= length) return i;
            AppendBytes(out, text + i, 2);
            ++i;
            continue;
        }
        if (quote) {
            if (c == '"' || c == '\'') {
                if (c == static_cast<unsigned char>(quote)) return i;  // closed: the rest is ignored
                if (quote == '\'') out.AppendChar(static_cast<char>(c));  // a single quote inside "" is dropped
            } else if (c == '\\') {
                if (i + 1 < length) {
                    // The escaped character whole, also when it is a double-byte one.
                    int32_t n = IsSjisLeadByte(text[i + 1]) && i + 2 < length ? 2 : 1;
                    AppendBytes(out, text + i + 1, n);
                    i += n;
                }
            } else {
                out.AppendChar(static_cast<char>(c));
            }
        } else if (c == '"' || c == '\'') {
            quote = static_cast<char>(c);
        } else if (c == ';') {
            out.TrimRight();
            return i;
        } else if (static_cast<int>(c) == stop) {
            return i;
        } else {
            out.AppendChar(static_cast<char>(c));
        }
    }
    return length;
}

// A text ends at its first NUL, as every text of the system does; a lead byte whose second byte
// would be that NUL, or that is left last (a blank after it trimmed away), is no character and
// goes too, so that whatever is kept can be written back and read again.
void EndText(HString& text) {
    const char* p = text.GetText();
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (IsSjisLeadByte(p[i])) {
            if (i + 1 >= text.GetLength() || p[i + 1] == '\0') {
                text.Truncate(i);
                return;
            }
            ++i;
        } else if (p[i] == '\0') {
            text.Truncate(i);
            return;
        }
    }
}

bool HasLineFeed(const HString& text) { return std::memchr(text.GetText(), '\n', text.GetLength()) != nullptr; }

}  // namespace

bool ParseConfigLine(const char* line, int32_t length, HString& key, HString& value) {
    int32_t at = ParseToken(line, length, '=', key);
    EndText(key);
    if (key.IsEmpty() || at >= length) return false;
    if (line[at] == '"' || line[at] == '\'') {
        ++at;
        while (at < length && IsSpaceChar(static_cast<unsigned char>(line[at]))) ++at;
        if (at >= length || line[at] != '=') return false;
    } else if (line[at] != '=') {
        return false;
    }
    ++at;
    while (at < length && IsSpaceChar(static_cast<unsigned char>(line[at]))) ++at;
    ParseToken(line + at, length - at, -1, value);
    EndText(value);
    return true;
}

void QuoteConfigText(const HString& text, HString& out) {
    const char* p = text.GetText();
    int32_t length = text.GetLength();
    bool singleQuote = false, special = false, backslash = false;
    for (int32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (IsSjisLeadByte(c) && i + 1 < length) { ++i; continue; }
        if (c == '\'') singleQuote = true;
        else if (c == '"' || c == '=' || c == ';') special = true;
        else if (c == '\\') backslash = true;
    }
    // Reading trims blanks at both ends and takes a leading '[' of a line for a section header;
    // only quotes keep such texts as they are.
    if (length > 0 && (IsSpaceChar(static_cast<unsigned char>(p[0])) ||
                       IsSpaceChar(static_cast<unsigned char>(p[length - 1])) || p[0] == '['))
        special = true;
    if (!singleQuote && !special) {
        out = text;
        return;
    }
    out.Assign("'", 1);
    for (int32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (IsSjisLeadByte(c) && i + 1 < length) {
            AppendBytes(out, p + i, 2);
            ++i;
            continue;
        }
        // Inside quotes a backslash escapes the next byte, so a backslash of the text is
        // doubled as well as a single quote escaped; otherwise it would be lost on reading.
        if (c == '\'' || (c == '\\' && (backslash || singleQuote))) out.AppendChar('\\');
        out.AppendChar(static_cast<char>(c));
    }
    out.AppendChar('\'');
}

// ---- HConfigSection -----------------------------------------------------------------------

HConfigSection::~HConfigSection() = default;

void HConfigSection::SetName(const HString& name) {
    if (name.IsEmpty()) throw HInvalidArgumentException(kConfigSource, 41);
    m_name = name;
}

// ---- HConfigFile --------------------------------------------------------------------------

HConfigFile::HConfigFile(const char* path) {
    HFileException status;
    if (!Load(path, &status)) throw status;
}

HConfigFile::~HConfigFile() { RemoveAllSections(); }

const HString& HConfigFile::GetPath() const { return m_path; }

int32_t HConfigFile::GetSectionCount() const { return m_sections.GetCount(); }

void HConfigFile::RemoveAllSections() {
    for (auto pos = m_sections.GetStartPosition(); pos;)
        delete static_cast<HConfigSection*>(m_sections.GetNextValue(pos));
    m_sections.RemoveAll();
}

int32_t HConfigFile::HasSection(const char* name) const {
    void* found = nullptr;
    return name && m_sections.Lookup(name, found) ? 1 : 0;
}

HConfigSection& HConfigFile::GetExistingSection(const char* name) {
    if (!name || !*name) throw HInvalidArgumentException(kConfigSource, 406);
    void* found = nullptr;
    if (!m_sections.Lookup(name, found)) throw HNotFoundException(kConfigSource, 411);
    return *static_cast<HConfigSection*>(found);
}

HConfigSection& HConfigFile::GetSection(const char* name, int32_t create) {
    if (!name || !*name) throw HInvalidArgumentException(kConfigSource, 384);
    void* found = nullptr;
    if (m_sections.Lookup(name, found)) return *static_cast<HConfigSection*>(found);
    if (!create) throw HNotFoundException(kConfigSource, 393);
    HConfigSection* section = new HConfigSection;
    section->SetName(HString(name));
    StoreSection(section);
    return *section;
}

void HConfigFile::RemoveSection(const char* name) {
    if (!name) return;
    void* found = nullptr;
    if (!m_sections.Lookup(name, found)) return;
    m_sections.RemoveKey(name);
    delete static_cast<HConfigSection*>(found);
}

void HConfigFile::StoreSection(HConfigSection* section) {
    void* old = nullptr;
    if (m_sections.Lookup(section->GetName().GetText(), old) && old != section)
        delete static_cast<HConfigSection*>(old);  // a later section of the same name wins
    m_sections.SetAt(section->GetName(), section);
}

int32_t HConfigFile::Load(const char* path, HFileException* status) {
    RemoveAllSections();
    m_path.Assign(path, -1);
    HStdioFile file;
    if (!file.Open(path, OpenRead | OpenBinary, status)) return 0;
    HConfigSection* building = nullptr;
    try {
        bool utf8 = file.HasMarkerLine(";", "coding: utf-8") != 0;
        HString raw, line, key, valueText;
        bool first = true;
        while (file.ReadString(raw, 0)) {
            if (utf8) {
                if (raw.IsEmpty()) continue;
                line.Assign("", 0);
                Utf8ToSjis(raw.GetText(), raw.GetLength(), line, kUnmappedAsReference);
                bool onlyMark = raw.GetLength() == 3 && std::memcmp(raw.GetText(), "\xEF\xBB\xBF", 3) == 0;
                if (line.IsEmpty() && !onlyMark) break;  // undecodable: the end, as the system reads it
            } else {
                line = raw;
                // A byte-order mark would hide a header on the first line; EF BB is no
                // character of code page 932, so it can only be the mark.
                if (first && line.GetLength() >= 3 && std::memcmp(line.GetText(), "\xEF\xBB\xBF", 3) == 0)
                    line.Delete(0, 3);
            }
            first = false;
            line.TrimLeft();
            if (line.GetText()[0] == ';') continue;
            line.TrimRight();
            int32_t length = line.GetLength();
            if (length == 0) continue;
            const char* text = line.GetText();
            if (text[0] == '[' && length >= 2 && text[length - 1] == ']') {
                if (building) StoreSection(building);
                building = nullptr;
                // An empty name ("[]", or one that a NUL ends at once) names no section: what
                // follows it is ignored, like the lines before the first header.
                HString name(text + 1, length - 2);
                EndText(name);
                if (!name.IsEmpty()) {
                    building = new HConfigSection;
                    building->SetName(name);
                }
                continue;
            }
            if (building && ParseConfigLine(text, length, key, valueText)) {
                HValue value;
                value.Parse(valueText.GetText(), valueText.GetLength());
                building->SetAt(key, value);
            }
        }
        file.Close();
    } catch (const HFileException& e) {
        delete building;
        if (!status) throw;
        *status = e;
        return 0;
    } catch (...) {
        delete building;
        throw;
    }
    if (building) StoreSection(building);
    return 1;
}

int32_t HConfigFile::Save(const char* path, HFileException* status) {
    const char* target = path ? path : m_path.GetText();
    if (!target || !*target) {
        if (status) status->SetCause(kFileCauseBadPath);
        return 0;
    }

    // The whole text first; a line feed inside a name, key or value cannot be written so that
    // it reads back, and would inject lines, so such a configuration is refused before any write.
    HString text, key, quoted;
    for (auto pos = m_sections.GetStartPosition(); pos;) {
        const HConfigSection* section = static_cast<const HConfigSection*>(m_sections.GetNextValue(pos));
        if (HasLineFeed(section->GetName())) throw HInvalidArgumentException(kConfigSource, 0);
        text.AppendChar('[');
        text.Append(section->GetName().GetText(), section->GetName().GetLength());
        text.Append("]\r\n", 3);
        for (auto vpos = section->GetStartPosition(); vpos;) {
            HValue value;
            section->GetNextAssoc(vpos, key, value);
            HString valueText(value.GetType() == kValueString ? value.GetString() : value.AsString());
            if (HasLineFeed(key) || HasLineFeed(valueText)) throw HInvalidArgumentException(kConfigSource, 0);
            QuoteConfigText(key, quoted);
            text.Append(quoted.GetText(), quoted.GetLength());
            text.AppendChar('=');
            if (value.GetType() == kValueString) {
                QuoteConfigText(valueText, quoted);
                text.Append(quoted.GetText(), quoted.GetLength());
            } else {
                text.Append(valueText.GetText(), valueText.GetLength());
            }
            text.Append("\r\n", 2);
        }
        text.Append("\r\n", 2);
    }

    // Hold the old file deny-all while replacing it, so that a process that has it open makes
    // this a sharing violation as it always was; a missing file needs no lock.
    HFile lock;
    HFileException lockStatus;
    if (!lock.Open(target, OpenRead | ShareDenyAll | OpenBinary, &lockStatus) &&
        lockStatus.GetCause() != kFileCauseNotFound) {
        if (status) status->SetCause(lockStatus.GetCause());
        return 0;
    }
    HString full;
    GetFullPath(target, full);
    std::string native = platform::NativePath(full.GetText());
    platform::HReplacingFile file;
    int err = file.Open(native, platform::ReplacementMode(native));
    // The temporary goes beside the file: when it cannot be made there, the folder is missing.
    int32_t cause = err == ENOENT ? kFileCauseBadPath : FileErrorCauseFromErrno(err);
    if (!err) err = file.Write(text.GetText(), static_cast<size_t>(text.GetLength()));
    if (!err) err = file.Commit();
    if (err && !file.IsInstalled()) {
        if (cause == kFileCauseNone) cause = FileErrorCauseFromErrno(err);
        if (!status) throw HFileException(kConfigSource, 0, cause);
        status->SetCause(cause);
        return 0;
    }
    return 1;
}
