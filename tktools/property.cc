// The property list: its own destructor (its items go with it) and its stored form.
#include "tktools/property.h"

HProperties::~HProperties() = default;

namespace {
// A property takes at least its name's length and its value's type.
constexpr int32_t kMinStoredProperty = 8;
}  // namespace

void HProperties::Load(HValueBuffer& buffer) {
    int32_t count = buffer.ReadInt32();
    if (count < 0 || count > buffer.GetReadableSize() / kMinStoredProperty) {
        buffer.OnReadOverflow(5, count);
        return;
    }
    HString name;
    for (int32_t i = 0; i < count; ++i) {
        ReadStoredString(buffer, name);
        HProperty* property = NewItem();
        property->SetName(name.GetText());
        property->GetValue().Read(buffer);
    }
}

void HProperties::Save(HValueBuffer& buffer) {
    buffer.WriteInt32(GetCount());
    for (auto* p = GetHeadPosition(); p;) {
        HProperty* property = GetNext(p);
        const HString& name = property->GetName();
        buffer.WriteInt32(name.GetLength());
        buffer.WriteBytes(name.GetText(), name.GetLength());
        property->GetValue().Write(buffer);
    }
}

int32_t HProperties::GetSaveSize() {
    int32_t size = 4;
    for (auto* p = GetHeadPosition(); p;) {
        HProperty* property = GetNext(p);
        size += property->GetName().GetLength() + property->GetValue().GetStoredSize() + 4;
    }
    return size;
}
