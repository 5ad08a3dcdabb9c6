// INI files: reading the syntax, UTF-8 marked files, saving (golden bytes), round trips of
// every text a value can hold, atomic rewrites and the section accessors.
#include "tktools/config_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/platform/test_files.h"
#include "tests/support/power_loss_io.h"
#include "tktools/cfxfile.h"
#include "tktools/value.h"

namespace {

// Copies by length and not up to the first NUL, so a NUL left inside a name or key would show up
// as a difference.
std::string Plain(const HString& s) { return std::string(s.GetText(), s.GetLength()); }

HValue TextOf(const char* text) {
    HValue v;
    v.SetString(text);
    return v;
}

// Every section as name -> [key=value text with its type code], in insertion order.
using Dump = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Names that are not present are skipped, because GetExistingSection raises for them. A test can
// therefore list a name it expects to be missing, and the dump simply lacks it.
Dump DumpOf(HConfigFile& ini, const std::vector<std::string>& names) {
    Dump out;
    for (const std::string& name : names) {
        if (!ini.HasSection(name.c_str())) continue;
        HConfigSection& section = ini.GetExistingSection(name.c_str());
        std::vector<std::string> entries;
        HString key;
        HValue value;
        // GetNextAssoc fills key and value and moves pos on by reference; the walk ends when pos
        // becomes null. An entry n=5 read as a long is recorded as "n=5#1".
        for (auto pos = section.GetStartPosition(); pos;) {
            section.GetNextAssoc(pos, key, value);
            entries.push_back(Plain(key) + "=" + value.AsString() + "#" + std::to_string(value.GetType()));
        }
        out.emplace_back(Plain(section.GetName()), entries);
    }
    return out;
}

// The directory must exist, as the result of opendir is used unchecked. The order of readdir is
// unspecified, so callers compare only folders that should hold a single file.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    while (struct dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
    return names;
}

// A power loss keeps only what was synced: cut before any step of a save the file holds the old
// settings (the rename counts once its folder is synced, the last step), and a save that
// returned keeps the new ones.
TEST(HConfigFile, APowerLossDuringASaveLeavesTheOldFileOrTheNewOne) {
    ScratchDir dir;
    std::string path = dir / "settings.ini";
    HConfigFile ini;
    ini.GetSection("S", 1).SetAt("key", TextOf("old"));
    ASSERT_EQ(ini.Save(path.c_str(), nullptr), 1);
    std::string first = ReadFile(path);
    ini.GetSection("S", 1).SetAt("key", TextOf("new"));
    // The object already holds "new" and is not changed again, so each run of this lambda tries to
    // write the same bytes and the runs can be compared.
    auto save = [&] { return ini.Save(path.c_str(), nullptr) == 1; };
    // With -1 the save runs to its end and the number of its steps comes back. That count is the
    // bound for the cut points below.
    int steps = RunUntilPowerCut({dir.path()}, -1, save);
    std::string second = ReadFile(path);
    ASSERT_NE(second, first);
    // Guards the loop against proving nothing: both contents must differ, and the save must have
    // several steps to cut between.
    ASSERT_GT(steps, 2);
    for (int k = 0; k <= steps; ++k) {
        // Each round starts again from the old file, or a save that got through earlier would hide
        // a failed one.
        WriteFile(path, first);
        // A cut run returns -1. When k equals steps there is no step left to cut, so the save
        // completes, returns the full count and must leave the new contents.
        ASSERT_EQ(RunUntilPowerCut({dir.path()}, k, save), k < steps ? -1 : steps);
        EXPECT_EQ(ReadFile(path), k < steps ? first : second) << "cut before step " << k;
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"settings.ini"}) << k;
    }
}

}  // namespace

// The sections field may name more than the expected dump holds; the extra names are those the
// reader must not create.
struct ReadCase {
    const char* name;
    std::string text;
    std::vector<std::string> sections;  // names to look up
    Dump expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsTheSyntax) {
    const ReadCase& c = GetParam();
    ScratchDir dir;
    std::string path = dir / "x.ini";
    WriteFile(path, c.text);
    HConfigFile ini;
    HFileException status;
    ASSERT_EQ(ini.Load(path.c_str(), &status), 1);
    EXPECT_EQ(Plain(ini.GetPath()), path);
    EXPECT_EQ(DumpOf(ini, c.sections), c.expected);
    // DumpOf sees only the names it is given. Comparing the total count as well catches a section
    // that was created under some other name.
    EXPECT_EQ(ini.GetSectionCount(), static_cast<int32_t>(c.expected.size()));
}

// Codes after # are 1 for a long, 3 for text and 4 for the ts. form; 012 stays text. In
// LaterSectionReplaces the second [S] discards a=1, and of b=2 and b=3 the last one stays. Lines
// under an empty header are dropped and do not join the section before it. NulEndsTexts passes a
// length because the literal contains NULs: its lines take 4 + 8 + 6 + 5 + 7 + 6 + 4 = 40 bytes,
// so a change to the text must change the 40 too.
INSTANTIATE_TEST_SUITE_P(
    Syntax, IniReadTest,
    ::testing::Values(
        ReadCase{"KeysKeepTheirSpaces", "[S]\r\nkey=one\r\nkey2 = two\r\n", {"S"}, {{"S", {"key=one#3", "key2 =two#3"}}}},
        ReadCase{"QuotesAndComments",
                 "[S]\nq='a;b' ; note\nu=a ; note\nd=\"it's\"\ns='it\\'s'\nt=x'y;z'w\n",
                 {"S"},
                 {{"S", {"q=a;b#3", "u=a#3", "d=its#3", "s=it's#3", "t=xy;z#3"}}}},
        ReadCase{"QuotedKeys", "[S]\n'a b' = 1\n\"c=d\"=2\n'e'x=3\n", {"S"}, {{"S", {"a b=1#1", "c=d=2#1"}}}},
        ReadCase{"IgnoredLines",
                 "k=before\n; [X]\n[S]\nnoequals\n=empty\na;b=c\n  ; indented comment\n\n[ spaced name ]\nk=v\n",
                 {"S", " spaced name ", "X"},
                 {{"S", {}}, {" spaced name ", {"k=v#3"}}}},
        ReadCase{"LaterSectionReplaces", "[S]\na=1\n[T]\n[S]\nb=2\nb=3\n", {"S", "T"}, {{"S", {"b=3#1"}}, {"T", {}}}},
        ReadCase{"TypedValues", "[S]\nn=5\nz=012\nt=ts.100\ne=\n", {"S"},
                 {{"S", {"n=5#1", "z=012#3", "t=ts.100#4", "e=#3"}}}},
        // 0x95 0x5C and 0x83 0x5C: the second byte 0x5C is no backslash inside quotes.
        ReadCase{"SjisTrailBytes", "[\x95\x5C]\nk='\x95\x5C'\nm=\x83\x5C;c\n", {"\x95\x5C"},
                 {{"\x95\x5C", {"k=\x95\x5C#3", "m=\x83\x5C#3"}}}},
        ReadCase{"EmptyHeaderNamesNoSection", "[S]\na=1\n[]\nb=2\n[T]\nc=3\n", {"S", "T"},
                 {{"S", {"a=1#1"}}, {"T", {"c=3#1"}}}},
        // A NUL ends a text; a lead byte whose second byte is that NUL goes with it.
        ReadCase{"NulEndsTexts", std::string("[S]\nk=12\x82\0z\nx\0y=1\n[\0T]\nlost=1\n[U\0V]\nu=1\n", 40), {"S", "U"},
                 {{"S", {"k=12#1", "x=1#1"}}, {"U", {"u=1#1"}}}},
        ReadCase{"LeadByteLeftLastGoes", "[S]\nv=a\xFA\r;c\n", {"S"}, {{"S", {"v=a#3"}}}},
        ReadCase{"ByteOrderMarkBeforeHeader", "\xEF\xBB\xBF[S]\r\na=1\r\n", {"S"}, {{"S", {"a=1#1"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HConfigFile, Utf8MarkedFileIsConverted) {
    ScratchDir dir;
    std::string path = dir / "u.ini";
    // "あ" is E3 81 82 in UTF-8 and 82 A0 in Shift_JIS. U+1F600 has no Shift_JIS code and
    // becomes a reference before the line is parsed, so unquoted its ';' starts a comment.
    // A lone continuation byte cannot be decoded: reading ends there.
    WriteFile(path,
              "\xEF\xBB\xBF; coding: utf-8\r\n[\xE3\x81\x82]\r\nk=\xE3\x81\x82\r\n\r\n[T]\r\n"
              "quoted='\xF0\x9F\x98\x80'\r\nbare=\xF0\x9F\x98\x80\r\nbad=\x80x\r\nlater=lost\r\n");
    HConfigFile ini;
    // Load still reports success although decoding stops at the bad byte: the entries read before
    // it are kept, while bad and later are both missing from the dump.
    ASSERT_EQ(ini.Load(path.c_str(), nullptr), 1);
    // The section is looked up by its Shift_JIS name, so headers are converted as well as values.
    // The quoted reference keeps its ';', while the bare one is cut just before it.
    EXPECT_EQ(DumpOf(ini, {"\x82\xA0", "T"}),
              (Dump{{"\x82\xA0", {"k=\x82\xA0#3"}}, {"T", {"quoted=&#x1F600;#3", "bare=&#x1F600#3"}}}));
}

TEST(HConfigFile, LoadFailures) {
    ScratchDir dir;
    HConfigFile ini;
    HFileException status;
    // Load reports a missing file by returning 0 and filling the status object. The constructor
    // that takes a path has no return value, so it throws the same cause.
    EXPECT_EQ(ini.Load((dir / "missing.ini").c_str(), &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseNotFound);
    try {
        HConfigFile fromPath((dir / "missing.ini").c_str());
        FAIL() << "a missing file was loaded";
    } catch (const HFileException& e) {
        EXPECT_EQ(e.GetCause(), kFileCauseNotFound);
    }
}

TEST(HConfigFile, SectionAccessors) {
    HConfigFile ini;
    // notFound selects which of the two exception types must arrive: empty names are invalid
    // arguments, absent sections are not found. The third field is compared exactly with GetLine,
    // so these numbers are part of the tested behaviour and must agree with what the class raises.
    struct {
        std::function<void()> call;
        bool notFound;
        int32_t line;
    } cases[] = {
        {[&] { ini.GetSection("", 1); }, false, 384},
        {[&] { ini.GetSection("S", 0); }, true, 393},
        {[&] { ini.GetExistingSection(""); }, false, 406},
        {[&] { ini.GetExistingSection("S"); }, true, 411},
        {[&] { HConfigSection().SetName(HString()); }, false, 41},
    };
    for (const auto& c : cases) {
        // A call that does not raise is recorded with ADD_FAILURE, which lets the remaining rows
        // run.
        try {
            c.call();
            ADD_FAILURE() << "line " << c.line << " did not raise";
        } catch (const HNotFoundException& e) {
            EXPECT_TRUE(c.notFound);
            EXPECT_EQ(e.GetLine(), c.line);
            EXPECT_STREQ(e.GetSourceFile(), "ConfigFile");
        } catch (const HInvalidArgumentException& e) {
            EXPECT_FALSE(c.notFound);
            EXPECT_EQ(e.GetLine(), c.line);
        }
    }
    HConfigSection& s = ini.GetSection("S", 1);
    // The second argument decides whether an absent section is created. For a present one, 0 works
    // too and returns the stored object itself, so changes made through the reference reach the
    // file object.
    EXPECT_EQ(&ini.GetSection("S", 0), &s);
    EXPECT_EQ(ini.HasSection("S"), 1);
    EXPECT_EQ(ini.HasSection("s"), 0);
    ini.GetSection("T", 1);
    ini.RemoveSection("S");
    // Removing a name that is absent must neither raise nor touch the others; only T is left, so
    // the count is 1.
    ini.RemoveSection("absent");
    EXPECT_EQ(ini.GetSectionCount(), 1);
    ini.RemoveAllSections();
    EXPECT_EQ(ini.GetSectionCount(), 0);
}

TEST(HConfigFile, SaveWritesTheDocumentedBytes) {
    ScratchDir dir;
    std::string path = dir / "out.ini";
    HConfigFile ini;
    HConfigSection& server = ini.GetSection("Server", 1);
    server.SetAt("XFrameOptions", TextOf("DENY"));
    // A real long and not the text "5", to show that it is written bare as Count=5 and gets type 1
    // again when read.
    HValue five;
    five.SetLong(5);
    server.SetAt("Count", five);
    server.SetAt("Eq", TextOf("a=b"));
    server.SetAt("Apos", TextOf("it's"));
    ini.GetSection("Empty", 1);
    HFileException status;
    ASSERT_EQ(ini.Save(path.c_str(), &status), 1);
    // Plain values stay unquoted. A '=' or an apostrophe brings single quotes, with the apostrophe
    // written as \'. Lines end in CR LF, and an empty line closes each section, even one without
    // entries.
    EXPECT_EQ(ReadFile(path),
              "[Server]\r\nXFrameOptions=DENY\r\nCount=5\r\nEq='a=b'\r\nApos='it\\'s'\r\n\r\n[Empty]\r\n\r\n");

    HConfigFile back;
    ASSERT_EQ(back.Load(path.c_str(), &status), 1);
    EXPECT_EQ(DumpOf(back, {"Server", "Empty"}),
              (Dump{{"Server", {"XFrameOptions=DENY#3", "Count=5#1", "Eq=a=b#3", "Apos=it's#3"}}, {"Empty", {}}}));
    // Saving to its own path.
    back.GetSection("Empty", 0).SetAt("k", TextOf("v"));
    // A null path means the path remembered from Load, so this call depends on the Load above.
    ASSERT_EQ(back.Save(nullptr, &status), 1);
    EXPECT_NE(ReadFile(path).find("[Empty]\r\nk=v\r\n"), std::string::npos);
}

class IniRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(IniRoundTrip, EveryTextComesBackAsItWas) {
    const std::string& text = GetParam();
    ScratchDir dir;
    std::string path = dir / "rt.ini";
    HConfigFile ini;
    HConfigSection& s = ini.GetSection("S", 1);
    s.SetAt("value", TextOf(text.c_str()));
    // The same text also serves as a key, since keys need their own quoting: "a=b" written bare
    // would split at the '='. The empty text is tried only as a value.
    if (!text.empty()) s.SetAt(HString(text.c_str()), TextOf("as key"));
    ASSERT_EQ(ini.Save(path.c_str(), nullptr), 1);
    HConfigFile back;
    // The file's contents are added to the failure message, because the cause is usually visible
    // in the quoting that was written.
    ASSERT_EQ(back.Load(path.c_str(), nullptr), 1) << ReadFile(path);
    HConfigSection& r = back.GetExistingSection("S");
    HValue got;
    ASSERT_TRUE(r.Lookup("value", got)) << ReadFile(path);
    EXPECT_EQ(std::string(got.AsString()), text) << ReadFile(path);
    if (!text.empty()) {
        ASSERT_TRUE(r.Lookup(text.c_str(), got)) << ReadFile(path);
        EXPECT_STREQ(got.AsString(), "as key");
    }
}

// Each text breaks some simpler way of writing. Spaces after the '=' are lost unless quoted, and a
// bare ';' starts a comment. In "'\x95\x5C\\'" the first 0x5C belongs to a double-byte character
// and the second is a real backslash before a quote, so escaping has to step by character and not
// by byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniRoundTrip,
    ::testing::Values("plain", "back\\slash", "C:\\tva\\data\\", "it's", "say \"hi\"", "both ' and \"",
                      "quote\\'escape", "a=b", "semi;colon", "x;\\y", "\\", "'", "\"", "  leading",
                      "trailing  ", "\ttab", "[bracket]", "[", ";c", "cr\rinside", "=", "\x95\x5C",
                      "'\x95\x5C\\'", "\x82\xA0 \x83\x5C;", "; coding: utf-8", "\xEF\xBB\xBF", ""));

// An entry takes one line, so a line feed cannot be stored. Written as it is, the value used here
// would come back as "new" plus a new section [Admin] with key=1. A lone CR is allowed, as the
// round trip texts show.
TEST(HConfigFile, LineFeedsAreRefusedBeforeAnyWrite) {
    ScratchDir dir;
    std::string path = dir / "lf.ini";
    WriteFile(path, "[S]\r\nk=old\r\n");
    for (int where = 0; where < 3; ++where) {
        // A fresh object for each round keeps the line feed in just one place: the value, then the
        // key, then the section name.
        HConfigFile ini;
        ASSERT_EQ(ini.Load(path.c_str(), nullptr), 1);
        if (where == 0) ini.GetSection("S", 0).SetAt("k", TextOf("new\r\n[Admin]\r\nkey=1"));
        if (where == 1) ini.GetSection("S", 0).SetAt("k\nx", TextOf("v"));
        if (where == 2) ini.GetSection("A\nB", 1);
        // Bad text raises, whereas a file error makes Save return 0. The check has to come before
        // the target is touched, which the unchanged bytes and the single file in the folder
        // confirm.
        EXPECT_THROW(ini.Save(nullptr, nullptr), HInvalidArgumentException);
        EXPECT_EQ(ReadFile(path), "[S]\r\nk=old\r\n");
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"lf.ini"});
}

TEST(HConfigFile, SaveReplacesTheFileWholeOrNotAtAll) {
    ScratchDir dir;
    std::string path = dir / "a.ini";
    WriteFile(path, "[Old]\r\nk=1\r\n");
    ::chmod(path.c_str(), 0600);
    HConfigFile ini;
    ASSERT_EQ(ini.Load(path.c_str(), nullptr), 1);
    ini.GetSection("New", 1).SetAt("k", TextOf("2"));

    {
        // Another process has the file open: the rewrite is a sharing violation, nothing changes.
        ChildHolder reader([&] {
            // Static, so that the file object outlives the lambda and the file stays open in the
            // child while the parent tries to save.
            static HFile file;
            return file.Open(path.c_str(), 0x8001, nullptr) != 0;
        });
        // Without this check a child that failed to open the file would make the sharing test
        // meaningless. The holder's scope ends before the later save, which needs the file to be
        // free.
        ASSERT_TRUE(reader.opened());
        HFileException status;
        EXPECT_EQ(ini.Save(nullptr, &status), 0);
        EXPECT_EQ(status.GetCause(), kFileCauseSharingViolation);
        EXPECT_EQ(ReadFile(path), "[Old]\r\nk=1\r\n");
    }

    // A reader that opened the old file keeps reading the old contents whole.
    HStdioFile old;
    ASSERT_TRUE(old.Open(path.c_str(), 0x8001, nullptr));
    HString line;
    old.ReadString(line, 0);
    old.Close();
    ASSERT_EQ(ini.Save(nullptr, nullptr), 1);
    // Sections come out in insertion order, the loaded one first. The old section gains the empty
    // line that the original file did not have.
    EXPECT_EQ(ReadFile(path), "[Old]\r\nk=1\r\n\r\n[New]\r\nk=2\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mode set with chmod above has to survive the replacement; a file newly created with
    // default permissions would not normally be 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"a.ini"});  // no temporary left

    // A new file, and a folder that does not exist.
    EXPECT_EQ(ini.Save((dir / "b.ini").c_str(), nullptr), 1);
    EXPECT_EQ(ReadFile(dir / "b.ini"), ReadFile(path));
    HFileException status;
    EXPECT_EQ(ini.Save((dir / "no/c.ini").c_str(), &status), 0);
    // A missing folder gives the bad path cause, distinct from the not found cause that loading a
    // missing file gives.
    EXPECT_EQ(status.GetCause(), kFileCauseBadPath);
}

TEST(HConfigFile, AKilledSaveLeavesTheOldFileOrTheNewOne) {
    ScratchDir dir;
    std::string path = dir / "settings.ini";
    auto build = [](HConfigFile& ini, const char* value) {
        HConfigSection& s = ini.GetSection("S", 1);
        // The 2000 entries make a save long enough for the kill to have a good chance of landing
        // inside it. The two values differ in length, so a partly written or mixed file matches
        // neither version.
        for (int i = 0; i < 2000; ++i) s.SetAt(HString(("key" + std::to_string(i)).c_str()), TextOf(value));
    };
    HConfigFile a, b;
    build(a, "first version of the value");
    build(b, "second");
    // Both complete versions are recorded from undisturbed saves before any process is killed;
    // they are the only contents accepted later.
    ASSERT_EQ(a.Save(path.c_str(), nullptr), 1);
    std::string first = ReadFile(path);
    ASSERT_EQ(b.Save(path.c_str(), nullptr), 1);
    std::string second = ReadFile(path);
    for (int round = 0; round < 5; ++round) {
        // The child alternates the two saves forever and never leaves the loop, so it cannot run
        // on into the rest of the test. The parent waits 2000, 5000, 8000, 11000 and 14000
        // microseconds in turn, which moves the kill to different points.
        pid_t pid = ::fork();
        if (pid == 0) {
            for (;;) {
                a.Save(path.c_str(), nullptr);
                b.Save(path.c_str(), nullptr);
            }
        }
        ::usleep(2000 + 3000 * round);  // kill it somewhere inside a save
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Read only after waitpid has returned, when the child is gone and can no longer change
        // the file. Either version is correct, as the kill may fall before or after the
        // replacement.
        std::string now = ReadFile(path);
        EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
}
