// Reading received mail: 2,000 generated messages (an iso-2022-jp subject and text part, a
// base64 attachment) parsed into parts with their bodies decoded, beside python3's email
// package doing the same in the same run (it times its own reading, so its start-up is not
// counted); and Shift_JIS to iso-2022-jp on 10 MB beside glibc's iconv (CP932 to ISO-2022-JP).
#include <benchmark/benchmark.h>

#include "bench/python_reference.h"
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mail/mail_data.h"
#include "mail/mail_text.h"
#include "tktools/base64.h"

namespace {

// Shift_JIS prose that iso-2022-jp can carry: hiragana, katakana, level-1 kanji, punctuation,
// ASCII letters and line breaks (no half-width katakana, which iconv refuses in iso-2022-jp).
std::string MakeSjisProse(size_t bytes, uint32_t seed) {
    // The same seed gives the same text on every run: the standard fixes mt19937's output, and
    // pick uses a plain remainder instead of a library distribution, whose results may differ
    // between implementations.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    std::string t;
    t.reserve(bytes + 2);
    while (t.size() < bytes) {
        int kind = pick(100);
        // Out of 100 draws about 35 are hiragana, 10 katakana, 35 kanji, 5 punctuation, 13 letters
        // and 2 line breaks. A draw adds one or two bytes, so the text ends at the requested size
        // or one byte over.
        if (kind < 35) {
            t += '\x82';
            // Trail bytes 0x9F to 0xF1 after lead 0x82 are the 83 hiragana.
            t += static_cast<char>(0x9F + pick(0xF1 - 0x9F + 1));
        } else if (kind < 45) {
            // 0x7F is not a valid Shift_JIS trail byte and is moved to 0x80. Without this the text
            // would hold broken characters, which iconv would refuse.
            int trail = 0x40 + pick(0x96 - 0x40 + 1);
            t += '\x83';
            t += static_cast<char>(trail == 0x7F ? 0x80 : trail);
        } else if (kind < 80) {
            // Leads 0x89 to 0x97 are rows filled completely with level-1 kanji, so any valid trail
            // byte gives an assigned character. The level-1 rows at 0x88 and 0x98 are only partly
            // level 1 and are left out.
            int trail = 0x40 + pick(0xFC - 0x40 + 1);
            t += static_cast<char>(0x89 + pick(0x97 - 0x89 + 1));
            t += static_cast<char>(trail == 0x7F ? 0x80 : trail);
        } else if (kind < 85) {
            static const char* marks[] = {"\x81\x41", "\x81\x42", "\x81\x75", "\x81\x76"};
            t += marks[pick(4)];
        } else if (kind < 98) {
            t += static_cast<char>('a' + pick(26));
        } else {
            t += "\r\n";
        }
    }
    return t;
}

std::string ToJis(const std::string& sjis) {
    CMailBuffer out;
    MailSjisToJis(out, sjis.data(), sjis.size());
    return std::string(out.GetText(), out.GetLength());
}

std::string Base64Lines(const std::string& bytes) {
    // The encoder works in place, so it gets a copy.
    std::string b64 = bytes;
    Base64EncodeString(b64);
    std::string lines;
    // MIME allows at most 76 characters on an encoded line. The 4096-byte attachment becomes 5464
    // characters, so 71 full lines and a last one of 68, which substr cuts short by itself. Each
    // line, the last included, ends in CRLF.
    for (size_t at = 0; at < b64.size(); at += 76) lines += b64.substr(at, 76) + "\r\n";
    return lines;
}

const std::vector<std::string>& Messages() {
    // Generated on the first call and shared, so the C++ and Python benchmarks read identical
    // messages.
    static const std::vector<std::string> messages = [] {
        std::vector<std::string> all;
        std::mt19937 rng(2022);
        for (int i = 0; i < 2000; ++i) {
            CMailBuffer subject;
            std::string title = MakeSjisProse(30, static_cast<uint32_t>(i));
            // MakeSjisProse can put line breaks into the title. In a header they would end the
            // Subject line early, so they become spaces before the encoding.
            for (char& c : title)
                if (c == '\r' || c == '\n') c = ' ';
            EncodeHeaderValue(subject, kMailHeaderJis, kMailModeSjis, title.data(), title.size());
            std::string attachment(4096, '\0');
            // The low byte of each random number, so attachments hold arbitrary binary data, zero
            // bytes included.
            for (char& c : attachment) c = static_cast<char>(rng());
            // Message 12 has the boundary b-12, its parts open with --b-12 and it closes with
            // --b-12--. A boundary must start on a new line: the text part gets a CRLF for that,
            // while the attachment already ends with one from Base64Lines.
            all.push_back("From: sender@example.com\r\nSubject: " + std::string(subject.GetText()) +
                          "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b-" + std::to_string(i) +
                          "\"\r\n\r\n--b-" + std::to_string(i) +
                          "\r\nContent-Type: text/plain; charset=iso-2022-jp\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
                          ToJis(MakeSjisProse(1500, static_cast<uint32_t>(i) + 7)) + "\r\n--b-" + std::to_string(i) +
                          "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                          "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
                          Base64Lines(attachment) + "--b-" + std::to_string(i) + "--\r\n");
        }
        return all;
    }();
    return messages;
}

int64_t MessageBytes() {
    int64_t n = 0;
    for (const std::string& m : Messages()) n += static_cast<int64_t>(m.size());
    return n;
}

void ReadMessages(benchmark::State& state) {
    // Fetched before the loop, so generating the messages is not timed.
    const auto& messages = Messages();
    for (auto _ : state) {
        size_t decoded = 0;
        for (const std::string& text : messages) {
            CMailData mail;
            mail.SetSource(text.data(), text.size(), kMailModeSjis);
            CMailBuffer subject;
            mail.GetDecodedHeader("Subject", subject);
            size_t parts = mail.ParseMultipart();
            for (size_t i = 0; i < parts; ++i) {
                CMailData* part;
                // The part is reached through a pointer that this code does not free, and it is
                // used while mail is still alive.
                mail.GetPart(i, &part);
                CMailBuffer body;
                part->GetBodyText(body, true);
                // Summing the decoded lengths gives every body a use, so the decoding can't be
                // dropped as dead work.
                decoded += body.GetLength();
            }
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * MessageBytes());
}
BENCHMARK(ReadMessages)->Unit(benchmark::kMillisecond);

// python3's email package over the same messages: parse, decode the subject, walk the parts,
// decode each payload and the text part's iso-2022-jp.
void PythonEmailPackage(benchmark::State& state) {
    const char* path = "/tmp/bench_mail_mime.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // Each message is preceded by its length in decimal and a newline, since the messages
        // contain newlines themselves. For a length of 12 the script takes the 12 bytes after that
        // newline and expects the next length right behind them.
        for (const std::string& m : Messages()) out << m.size() << '\n' << m;
    }
    // The clock starts once the file is split into messages. walk() also yields the multipart
    // container, which is skipped; the attachment names no charset, so it is decoded from base64
    // but not to text.
    const std::string command = std::string("/usr/bin/python3 -c '") +
        "import sys, time, email\n"
        "from email.header import decode_header, make_header\n"
        "data = open(sys.argv[1], \"rb\").read(); msgs = []; at = 0\n"
        "while at < len(data):\n"
        "    nl = data.index(b\"\\n\", at); n = int(data[at:nl]); msgs.append(data[nl + 1:nl + 1 + n]); at = nl + 1 + n\n"
        "t = time.perf_counter()\n"
        "for raw in msgs:\n"
        "    m = email.message_from_bytes(raw)\n"
        "    str(make_header(decode_header(m[\"Subject\"])))\n"
        "    for p in m.walk():\n"
        "        if p.is_multipart(): continue\n"
        "        body = p.get_payload(decode=True); cs = p.get_content_charset()\n"
        "        if cs: body.decode(cs)\n"
        "print(time.perf_counter() - t)' " + path;
    TimePythonReference(state, command);
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * MessageBytes());
}
BENCHMARK(PythonEmailPackage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

const std::string& Prose10() {
    // 10 << 20 is 10,485,760 bytes. Both converters get this same text.
    static const std::string text = MakeSjisProse(10 << 20, 932);
    return text;
}

void SjisToJis(benchmark::State& state) {
    const std::string& text = Prose10();
    for (auto _ : state) {
        // A new buffer in each pass, so the time includes the memory the conversion needs.
        CMailBuffer out;
        MailSjisToJis(out, text.data(), text.size());
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(SjisToJis)->Unit(benchmark::kMillisecond);

void IconvCp932ToIso2022Jp(benchmark::State& state) {
    const std::string& text = Prose10();
    iconv_t cd = iconv_open("ISO-2022-JP", "CP932");
    // iconv_open reports failure as -1 cast to the handle type, not as a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open");
        return;
    }
    // Room for the worst case: an ASCII letter after a kanji takes a three-byte escape and itself,
    // 4 bytes for 1, and a kanji after ASCII takes 5 bytes for 2. The 16 extra bytes cover the
    // closing escape.
    std::string out(text.size() * 4 + 16, '\0');
    for (auto _ : state) {
        // iconv moves the pointers and lowers the counts as it works, so all four are set afresh
        // in each pass. It takes a non-const pointer but does not change the input.
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* o = out.data();
        size_t outLeft = out.size();
        // Puts the descriptor back into its initial shift state, so no pass depends on how the one
        // before ended.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The second call, with no input, writes the escape back to ASCII that is due when the
        // text ends in a two-byte character.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) ||
            iconv(cd, nullptr, nullptr, &o, &outLeft) == static_cast<size_t>(-1)) {
            state.SkipWithError("iconv refused the text");
            // Leaves the loop instead of returning, so the descriptor is still closed below.
            break;
        }
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(IconvCp932ToIso2022Jp)->Unit(benchmark::kMillisecond);

}  // namespace
