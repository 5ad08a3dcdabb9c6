// Linked into the test, fuzz and benchmark programs that run the library model without `db`'s
// wiring: the model's door to the request is filled at start-up with the implementation over
// whichever system object the program makes, as WireProcess fills it in `db`.
#include "app/library_services.h"

namespace {

const bool kInstalled = [] {
    HDBLibraryServices::Install(&GetRequestLibraryServices());
    return true;
}();

}  // namespace
