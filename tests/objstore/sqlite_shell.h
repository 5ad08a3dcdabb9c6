// Runs the sqlite3 command-line shell on a database file, as an independent look at what the
// SQLite store wrote.
#pragma once

#include <cstdio>
#include <string>

// The shell's output for one SQL text (list mode, '|' between columns), or "<failed>".
inline std::string SqliteShell(const std::string& database, const std::string& sql) {
    std::string command = "sqlite3 -batch '" + database + "' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "<failed>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    return pclose(pipe) == 0 ? out : "<failed>" + out;
}
