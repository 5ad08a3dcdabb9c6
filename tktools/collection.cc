// Default bodies of the collection interfaces that need more than a constant.
#include "tktools/collection.h"

#include "tktools/exceptions.h"

HObject* HIterator::Next() {
    throw HToolsException(1);
}
