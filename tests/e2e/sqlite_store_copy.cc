// A tool of the browser tests: a file store copied into SQLite, the form in which another
// installation keeps the users that the administration stage connects.
//
//     sqlite_store_copy FILE_STORE TARGET
#include <cstdio>

#include "objstore/sqlite_database.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sqlite_store_copy FILE_STORE TARGET\n");
        return 2;
    }
    HSQLiteDatabase converter;
    return converter.ConvertFromFileStore(argv[1], argv[2], nullptr, nullptr) == 1 ? 0 : 1;
}
