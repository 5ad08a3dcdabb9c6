// The object variables of templates: cells by name, ASCII case ignored.
#include "script/reference_map.h"

#include <gtest/gtest.h>

#include "objstore/object.h"

namespace {

TEST(ReferenceMapTest, CellsByNameIgnoringCase) {
    HReferenceMap map;
    HObject a, b;
    map.GetOrAdd("Row") = &a;
    EXPECT_EQ(map.Lookup("ROW"), &a);
    map.GetOrAdd("row") = &b;
    EXPECT_EQ(map.Lookup("Row"), &b);
    EXPECT_EQ(map.GetOrAdd("New"), nullptr);
    EXPECT_EQ(map.Remove("NEW"), 1);
    EXPECT_EQ(map.Remove("NEW"), 0);
    EXPECT_EQ(map.Lookup("New"), nullptr);
}

}  // namespace
