// Fuzzes the reader of the guests' open-folder cookie: any text gives a list of ids whose
// written form reads back as the same list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "model/folders.h"

FUZZ_TARGET(open_folder_cookie) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    std::vector<int32_t> ids = ParseOpenFolderCookie(text.c_str());
    std::string written = FormatOpenFolderCookie(ids);
    if (ParseOpenFolderCookie(written.c_str()) != ids) std::abort();
    return 0;
}
