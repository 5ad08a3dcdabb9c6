// Runs a python3 oracle script of tools/ (or a one-line program) and returns its output lines
// split at tabs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace oracle {

using Row = std::vector<std::string>;

// The rows that `python3 <command>` prints; the command's input, when given, goes through a file.
inline std::vector<Row> Rows(const std::string& arguments, const std::string& input = std::string()) {
    std::string cmd = "python3 " + arguments;
    std::string inputPath;
    if (!input.empty()) {
        char name[] = "/tmp/webdb_oracle_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) return {};
        FILE* f = fdopen(fd, "wb");
        fwrite(input.data(), 1, input.size(), f);
        fclose(f);
        inputPath = name;
        cmd += " < " + inputPath;
    }
    FILE* pipe = popen(cmd.c_str(), "r");
    std::vector<Row> rows;
    if (pipe == nullptr) return rows;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << cmd;
    if (!inputPath.empty()) std::remove(inputPath.c_str());
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Row row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) row.push_back(field);
        if (!line.empty() && line.back() == '\t') row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

// The path of a script of tools/.
inline std::string Tool(const char* name) {
    const char* source = std::getenv("WEBDB_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/" + name;
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace oracle
