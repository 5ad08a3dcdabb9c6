// A store fixture for the map tests: new maps stored under the root, and new members.
#pragma once

#include "tests/objstore/store_fixture.h"

class MapTest : public StoreTest {
protected:
    template <class Map>
    Map* NewMap(const char* tag, const char* name = "m") {
        HPersist* object = store.CreateObject(tag);
        EXPECT_EQ(store.SetRootChild(name, object), 1);
        return dynamic_cast<Map*>(object);
    }
    HPersist* Member() { return store.CreateObject("Object"); }
};
