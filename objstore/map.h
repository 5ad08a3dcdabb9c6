// The keyed-map interface of stored maps (kind 7): members filed under HValue keys.
#pragma once

#include <cstdint>

class HObject;
class HIterator;
class HValue;

class HMap {
public:
    virtual ~HMap() = default;
    virtual int32_t Add(const HValue& key, HObject* member) { return 0; }
    virtual int32_t Remove(const HValue& key, uint32_t memberId) { return 0; }
    virtual int32_t RemoveKey(const HValue& key) { return 0; }
    virtual void RemoveAll() {}
    virtual int32_t ContainsEntry(const HValue& key, uint32_t memberId) { return 0; }
    virtual int32_t Contains(const HValue& key) { return 0; }
    virtual HObject* GetEntry(const HValue& key, uint32_t memberId) { return nullptr; }
    virtual HObject* Get(const HValue& key) { return nullptr; }
    virtual int32_t ChangeKey(const HValue& oldKey, uint32_t memberId, const HValue& newKey) { return 0; }
    virtual HIterator* Begin() = 0;
    virtual int32_t AddReference(const HValue& key, HObject* member) { return 0; }
    virtual int32_t RemoveReference(const HValue& key, HObject* member) { return 0; }
};

// The map interface as stored maps hand it out; its further operations have no behaviour.
class HCalendar : public HMap {};
