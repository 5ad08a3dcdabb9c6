// The SQLite side of the benchmarks that measure a reference beside our code.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <cstdint>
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

// A copy at path of the database file from (an old copy is replaced), opened with
// synchronous=FULL.
inline sqlite3* OpenReferenceCopy(const std::string& from, const std::string& path) {
    std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    Exec(db, "PRAGMA synchronous=FULL");
    return db;
}

// Inserts one row for every number from first to last with the statement, whose one parameter
// takes textOf(number).
template <class TextOf>
void InsertTexts(sqlite3* db, const char* insert, int32_t first, int32_t last, TextOf textOf) {
    sqlite3_stmt* add = nullptr;
    if (sqlite3_prepare_v2(db, insert, -1, &add, nullptr) != SQLITE_OK) std::abort();
    for (int32_t i = first; i <= last; ++i) {
        sqlite3_bind_text(add, 1, textOf(i).c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(add) != SQLITE_DONE) std::abort();
        sqlite3_reset(add);
    }
    sqlite3_finalize(add);
}
