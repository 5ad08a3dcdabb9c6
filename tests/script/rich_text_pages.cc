// Writes the pages of the browser test: every vector of the XSS corpus (files named "xss-...")
// through "Sanitize" and then "View" of the "RichText" object, and as the control the vector as
// it stands (through "ViewAs"), each as a Shift_JIS page of its own.
//   rich_text_pages CORPUS_FOLDER OUT_FOLDER
// writes OUT/safe/NAME.html, OUT/raw/NAME.html, OUT/sanitized/NAME (the filtered text alone)
// and OUT/vectors.txt (the names, one a line).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script/html_viewer.h"
#include "script/script.h"
#include "server/server.h"
#include "tktools/args.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Calls a method of "RichText" on the text; the page text it wrote, and its answer's text.
std::string Call(const char* method, const std::string& text, std::string* answer = nullptr) {
    HResponse& page = GetScript().Output();
    page.ResetOutput();
    page.BeginOutputBuffering(true, 0);
    HArgs args;
    HValue v;
    v.SetString(text.data(), static_cast<int32_t>(text.size()));
    args.Add(v);
    const HValue& result = GetRichTextCommand().Call(method, args);
    if (answer) *answer = result.GetType() == kValueString ? result.AsString() : "";
    std::string written = page.GetPageText();
    page.ResetOutput();
    return written;
}

std::string Page(const std::string& name, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"Shift_JIS\"><title>" + name + "</title></head>\n<body>" +
           body + "</body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rich_text_pages CORPUS_FOLDER OUT_FOLDER\n");
        return 2;
    }
    HServer server;
    server.SetProgramFileName("db");
    GetScript().m_server = &server;
    fs::path out(argv[2]);
    for (const char* sub : {"safe", "raw", "sanitized"}) fs::create_directories(out / sub);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(argv[1]))
        if (entry.path().filename().string().rfind("xss-", 0) == 0) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) {
        std::string vector = ReadBytes(fs::path(argv[1]) / name);
        std::string sanitized;
        Call("Sanitize", vector, &sanitized);
        WriteBytes(out / "sanitized" / name, sanitized);
        WriteBytes(out / "safe" / (name + ".html"), Page(name, Call("View", sanitized)));
        WriteBytes(out / "raw" / (name + ".html"), Page(name, Call("ViewAs", vector)));
        list += name + "\n";
    }
    WriteBytes(out / "vectors.txt", list);
    std::printf("%zu vectors\n", names.size());
    return 0;
}
