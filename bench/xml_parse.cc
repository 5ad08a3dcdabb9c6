// Users documents of 1 MB and 10 MB, as the groupware sends them, parsed into trees: our builder
// beside libxml2's xmlReadMemory (when the build found libxml2) and python3's xml.dom.minidom,
// in the same run. The python reference times its own parse (manual time).
//
// A parse's first run in a process pays for the fresh pages its heap grows into, which on a
// virtual machine can cost more than the parse. So each parser is measured twice: cold, one parse
// in a forked child (as `db` parses a sync request once), and warm, after a parse whose memory
// the heap keeps (trimming is turned off, so that libxml2's freed memory stays as our node pool's
// does).
#include <benchmark/benchmark.h>

#include "bench/python_reference.h"
#include "bench/result_lines.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "admin/xml_parser.h"

#ifdef WEBDB_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace {

// A users document of about mb megabytes: users with key, name (Shift_JIS), password, mail and
// two group keys each.
const std::string& UsersXml(int mb) {
    static std::map<int, std::string> made;
    std::string& out = made[mb];
    if (!out.empty()) return out;
    out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<users>\n";
    for (int i = 0; out.size() < static_cast<size_t>(mb) << 20; ++i) {
        std::string k = std::to_string(i);
        out += "  <user>\n    <foreign_key>u" + k + "</foreign_key>\n    <name>\x8e\x52\x93\x63 " + k +
               " &amp; Co</name>\n    <password>pw" + k + "</password>\n    <email>user" + k +
               "@example.com</email>\n    <groups>\n      <group>g" + std::to_string(i % 10) +
               "</group>\n      <group>g" + std::to_string(i % 7 + 10) + "</group>\n    </groups>\n  </user>\n";
    }
    out += "</users>\n";
    return out;
}

// The seconds one parse takes in a fresh child process.
template <class Parse>
void TimeInChild(benchmark::State& state, Parse&& parse) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) state.SkipWithError("pipe");
        pid_t pid = fork();
        if (pid == 0) {
            auto t0 = std::chrono::steady_clock::now();
            parse();
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            _exit(write(fds[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 1);
        }
        double seconds = 0;
        if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) state.SkipWithError("child");
        close(fds[0]);
        close(fds[1]);
        waitpid(pid, nullptr, 0);
        state.SetIterationTime(seconds);
    }
}

void BM_XmlParseCold(benchmark::State& state) {
    const std::string& text = UsersXml(static_cast<int>(state.range(0)));
    TimeInChild(state, [&] {
        DocumentBuilder* builder = CreateDocumentBuilder();
        builder->releaseDocument(builder->parseText(text.data(), static_cast<int32_t>(text.size())));
    });
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlParseCold)->Arg(1)->Arg(10)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef WEBDB_HAVE_LIBXML2
void BM_LibxmlReadMemoryCold(benchmark::State& state) {
    const std::string& text = UsersXml(static_cast<int>(state.range(0)));
    TimeInChild(state, [&] {
        xmlFreeDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "users.xml", nullptr, XML_PARSE_HUGE));
    });
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LibxmlReadMemoryCold)->Arg(1)->Arg(10)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
WEBDB_BENCH_COMPARE("users document of 1 MB into a tree, one parse in a fresh process", "BM_XmlParseCold/1",
                    "BM_LibxmlReadMemoryCold/1", 2, 0);
WEBDB_BENCH_COMPARE("users document of 10 MB into a tree, one parse in a fresh process", "BM_XmlParseCold/10",
                    "BM_LibxmlReadMemoryCold/10", 2, 0);
#endif

void BM_XmlParse(benchmark::State& state) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const std::string& text = UsersXml(static_cast<int>(state.range(0)));
    DocumentBuilder* builder = CreateDocumentBuilder();
    builder->releaseDocument(builder->parseText(text.data(), static_cast<int32_t>(text.size())));  // warm heap
    for (auto _ : state) {
        Document* document = builder->parseText(text.data(), static_cast<int32_t>(text.size()));
        benchmark::DoNotOptimize(document->getFirstChild());
        builder->releaseDocument(document);
    }
    ReleaseDocumentBuilder(builder);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

#ifdef WEBDB_HAVE_LIBXML2
// The same bytes as a tree of libxml2, read and freed. The document says Latin-1, which every
// reader here takes byte for byte (expat, under minidom, knows no Shift_JIS).
void BM_LibxmlReadMemory(benchmark::State& state) {
    const std::string& text = UsersXml(static_cast<int>(state.range(0)));
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    xmlFreeDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "users.xml", nullptr, XML_PARSE_HUGE));
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "users.xml", nullptr,
                                           XML_PARSE_NONET | XML_PARSE_HUGE);
        if (!document) state.SkipWithError("libxml2 refused the document");
        xmlFreeDoc(document);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LibxmlReadMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
WEBDB_BENCH_COMPARE("users document of 1 MB into a tree, warm", "BM_XmlParse/1", "BM_LibxmlReadMemory/1", 2, 0);
WEBDB_BENCH_COMPARE("users document of 10 MB into a tree, warm", "BM_XmlParse/10", "BM_LibxmlReadMemory/10", 2, 0);
#endif

void BM_PythonMinidom(benchmark::State& state) {
    const std::string& text = UsersXml(static_cast<int>(state.range(0)));
    const char* path = "/tmp/bench_xml_parse_users.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    const std::string command = std::string("/usr/bin/python3 -c '") +
        "import sys, time\n"
        "import xml.dom.minidom\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "t = time.perf_counter(); d = xml.dom.minidom.parseString(data); d.unlink()\n"
        "print(time.perf_counter() - t)' " + path;
    TimePythonReference(state, command);
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PythonMinidom)->Arg(1)->Arg(10)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
WEBDB_BENCH_COMPARE("users document of 1 MB into a tree, python3 minidom", "BM_XmlParse/1", "BM_PythonMinidom/1", 1, 0);

}  // namespace
