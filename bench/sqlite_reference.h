// The SQLite side of the benchmarks that measure a reference beside our code.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Runs the statements; a failure ends the program (a reference that did not run measures nothing).
inline void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// A new database file at path (an old one is removed) with synchronous=FULL and the schema.
inline sqlite3* OpenReference(const std::string& path, const char* schema) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, schema);
    return db;
}
