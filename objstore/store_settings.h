// How the application opens its stores: the access a store is asked for and the page size every
// store file is made with. Plain numbers, so that code above the store can name them without
// the request's store handling (server/store_open.h).
#pragma once

#include <cstdint>

// How a store is to be opened: by the request method (write on a POST), for reading, or for
// writing.
enum StoreAccessMode : int32_t {
    kAccessByMethod = 0,
    kAccessRead = 1,
    kAccessWrite = 2,
};

inline constexpr int32_t kStorePageSize = 4096;
