// Default bodies of the collection interfaces that need more than a constant.
#include "tktools/collection.h"

#include "tktools/exceptions.h"
#include "tktools/value.h"

HObject* HIterator::Next() {
    throw HToolsException(HToolsCode::kUnsupported);
}

const HValue& HVectorIterator::Next() {
    return HValue::Empty();
}

const HValue& HVector::GetAt(int32_t) {
    return HValue::Empty();
}
