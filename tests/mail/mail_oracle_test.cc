// The mail conversions and the MIME reader against python3: its iso2022_jp, cp932 and euc_jp
// codecs over every JIS X 0208 character, unicodedata's NFKC for half-width katakana, and the
// email package on generated messages (tools/mail_*_cases.py name the differences they allow).
#include "mail/mail_data.h"
#include "mail/mail_text.h"

#include "tests/mail/mail_samples.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mailsamples::Converted;

// Turns each pair of hex digits into one byte, so "1B24" gives the two bytes 1B 24. The bound i +
// 1 < size drops an odd last digit, and empty input gives an empty string. std::stoi throws on a
// pair that does not begin with a hex digit.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(MailOracle, EveryJisX0208CharacterBothWays) {
    struct Character {
        std::string jis, sjis, euc;
    };
    std::vector<Character> characters;
    std::string allJis, allSjis, allEuc;
    size_t kana = 0;
    // The first field and the field count together pick the kind of row; rows of another shape are
    // passed over, which is why the totals are checked after the loop.
    for (const oracle::Row& row : oracle::Rows(oracle::Tool("mail_codec_cases.py"))) {
        if (row.size() == 4 && row[0] == "jis") {
            characters.push_back({FromHex(row[1]), FromHex(row[2]), FromHex(row[3])});
            allJis += characters.back().jis.substr(3, 2);  // the pair between the escapes
            allSjis += characters.back().sjis;
            allEuc += characters.back().euc;
        } else if (row.size() == 3 && row[0] == "kana") {
            SCOPED_TRACE(row[1]);
            // Checked in one direction only: the expected text holds the NFKC form, from which the
            // half-width input could not be told again.
            EXPECT_EQ(oracle::Hex(Converted(MailSjisToJis, FromHex(row[1]))), row[2]);
            ++kana;
        }
    }
    // Without these totals a tool that printed nothing would leave the loops below with nothing to
    // compare.
    EXPECT_EQ(characters.size(), 6879u);  // JIS X 0208 as python3 knows it
    EXPECT_EQ(kana, 63u * 3);
    // All characters as one run each way; one by one only to name a difference.
    allJis = "\x1B$B" + allJis + "\x1B(B";
    // The joined run has one escape at each end, so the way back to JIS must also keep
    // neighbouring characters under a single escape pair. Escapes repeated between characters
    // would fail here even if each character were right.
    bool same = Converted(MailJisToSjis, allJis) == allSjis && Converted(MailSjisToJis, allSjis) == allJis &&
                Converted(MailJisToEuc, allJis) == allEuc && Converted(MailEucToJis, allEuc) == allJis;
    EXPECT_TRUE(same);
    // Runs only when the joined comparison failed. If every single character then passes, the
    // difference lies in how the characters follow each other.
    for (size_t i = 0; !same && i < characters.size(); ++i) {
        const Character& c = characters[i];
        SCOPED_TRACE(oracle::Hex(c.jis));
        EXPECT_EQ(Converted(MailJisToSjis, c.jis), c.sjis);
        EXPECT_EQ(Converted(MailSjisToJis, c.sjis), c.jis);
        EXPECT_EQ(Converted(MailJisToEuc, c.jis), c.euc);
        EXPECT_EQ(Converted(MailEucToJis, c.euc), c.jis);
    }
}

// Removes the CR of each CR LF pair and leaves other CRs alone. The search starts again from the
// front after each removal, so CR CR LF also ends as a single LF.
std::string WithLf(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// The leaf parts in order, as the email package walks them.
void CollectLeaves(CMailData& data, std::vector<CMailData*>& leaves) {
    // Zero parts marks a leaf. Otherwise the walk goes depth first, so nested parts take their
    // place in the list before the next sibling. The collected pointers are not freed here, and
    // data has to outlive them.
    size_t parts = data.ParseMultipart();
    if (parts == 0) {
        leaves.push_back(&data);
        return;
    }
    for (size_t i = 0; i < parts; ++i) {
        CMailData* part;
        // ASSERT_EQ returns from this call only, not from the callers above it. The comparison of
        // leaf counts in the test is what stops it from going on with a short list.
        ASSERT_EQ(data.GetPart(i, &part), 1);
        CollectLeaves(*part, leaves);
    }
}

TEST(MailOracle, GeneratedMessagesReadAsTheEmailPackageReadsThem) {
    // The flag beside each part's text asks for CR LF to be read as LF before comparing. A
    // filename is paired with the index of its leaf, so parts without one need no entry.
    struct Expected {
        std::string name, message, subject;
        bool lost = false;
        std::vector<std::pair<std::string, bool>> parts;
        std::vector<std::pair<size_t, std::string>> filenames;
    };
    std::vector<Expected> cases;
    for (const oracle::Row& row : oracle::Rows(oracle::Tool("mail_message_cases.py"))) {
        if (row.size() != 3) continue;
        if (row[0] == "case") {
            cases.push_back({row[1], FromHex(row[2]), "", false, {}, {}});
        } else if (cases.empty()) {
            // Detail rows belong to the latest case row. One that came before the first case has
            // no owner, and back() on an empty vector is undefined.
            continue;
        } else if (row[0] == "subject") {
            cases.back().subject = FromHex(row[1]);
            cases.back().lost = row[2] == "1";
        } else if (row[0] == "part") {
            cases.back().parts.emplace_back(FromHex(row[1]), row[2] == "1");
        } else if (row[0] == "filename") {
            cases.back().filenames.emplace_back(std::stoul(row[1]), FromHex(row[2]));
        }
    }
    ASSERT_EQ(cases.size(), 6u);
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        CMailData data;
        ASSERT_EQ(data.SetSource(c.message.data(), c.message.size(), kMailModeSjis), 1);
        CMailBuffer subject;
        ASSERT_EQ(data.GetDecodedHeader("Subject", subject), 1);
        EXPECT_EQ(oracle::Hex(std::string(subject.GetText(), subject.GetLength())), oracle::Hex(c.subject));
        // Asked before any body is decoded, because the expected flag arrived with the subject
        // row.
        EXPECT_EQ(data.LostCharacters(), c.lost);
        std::vector<CMailData*> leaves;
        CollectLeaves(data, leaves);
        // The loop below indexes c.parts by leaf number, so unequal counts must end the test here.
        ASSERT_EQ(leaves.size(), c.parts.size());
        for (size_t i = 0; i < leaves.size(); ++i) {
            CMailBuffer body;
            ASSERT_EQ(leaves[i]->GetBodyText(body, true), 1);
            std::string text(body.GetText(), body.GetLength());
            EXPECT_EQ(oracle::Hex(c.parts[i].second ? WithLf(text) : text), oracle::Hex(c.parts[i].first)) << i;
        }
        for (const auto& [index, name] : c.filenames) {
            CMailBuffer filename;
            ASSERT_EQ(leaves.at(index)->GetDecodedHeaderParameter("Content-Disposition", "filename", filename), 1);
            EXPECT_EQ(std::string(filename.GetText(), filename.GetLength()), name);
        }
    }
}

}  // namespace
