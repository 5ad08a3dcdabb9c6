// A library on a real store file for the tests of views, form views, display formats and
// condition formats: its content root opened for writing, fields made by type, and the rights
// switches those tests turn (a guest locked out of an object, the library's editors narrowed).
#pragma once

#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "objstore/stored_list.h"
#include "tests/model/model_fixture.h"
#include "tests/objstore/key_values.h"
#include "tests/support/raised_code.h"

class LayoutTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("Orders"));
        OpenLibrariesForWriting();
        inner = GetDatabaseInner(library, false);
    }

    // A field of the type named name; necessary fields join every form view.
    int32_t AddField(FieldType type, const char* name, bool necessary = false) {
        HDBField* field = CreateField(inner, type, necessary);
        field->SetProperty("Name", name);
        if (necessary) field->SetProperty("Necessary", Long(1));
        return static_cast<int32_t>(field->GetID());
    }
    HDBField* Field(int32_t fid) { return GetFieldById(inner, fid); }

    // Only logged-in users may use the object: a guest (the default request user) is denied.
    void DenyGuests(HObject* object) { GetOrCreateAccess(object)->SetProperty("User", Long(15)); }
    // Only user 11 may edit the library, so that the library's own rights count for others.
    void NarrowEditors() { GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess")->SetValue(11, Long(15)); }

    static std::vector<int32_t> Ints(HObject* list) {
        std::vector<int32_t> out;
        if (HVector* vector = AsVector(list))
            for (int32_t i = 0; i < vector->GetCount(); ++i) out.push_back(vector->GetAt(i).AsInt());
        return out;
    }
    static std::vector<std::string> Texts(HObject* list) {
        std::vector<std::string> out;
        if (HVector* vector = AsVector(list))
            for (int32_t i = 0; i < vector->GetCount(); ++i) out.push_back(vector->GetAt(i).AsString());
        return out;
    }
    static std::string TextOf(HObject* object, const char* key) {
        return object != nullptr ? object->GetProperty(key).AsString() : "<no object>";
    }
    void Stale() { inner->SetProperty("MTime", Stamp(1)); }
    bool Stamped() { return inner->GetProperty("MTime") == Stamp(kModelNow); }

    int32_t library = 0;
    HObject* inner = nullptr;
};
