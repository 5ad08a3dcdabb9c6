// The walk over the values of one request argument.
#include "pages/args_iterator.h"

#include <memory>

#include "server/cgi_args.h"
#include "server/request.h"

// Forwards to the argument store's own cursor, which CreateArgsIterator positions by setting the
// name filter before it makes the iterator; the iterator holds no position itself.
bool HDBCGIArgsIterator::HasMore() { return m_args.HasNextNamed(); }

const HValue& HDBCGIArgsIterator::Next() { return m_args.NextNamed().GetValue(); }

HDBCGIArgsIterator* CreateArgsIterator(HRequest& request, const char* name) {
    request.GetArgs().SetNameFilter(name);
    return request.GetCreatedObjects().Add(std::make_unique<HDBCGIArgsIterator>(request.GetArgs()));
}
