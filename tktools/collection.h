// Abstract interfaces through which templates and application code walk and change any
// collection without knowing its class: stored-object collections and value sequences.
#pragma once

#include <cstdint>

class HObject;
class HDWordArray;
class HValue;

// Iteration over a collection of stored objects. A walk is HasMore / Next pairs.
class HIterator {
public:
    virtual ~HIterator() = default;
    virtual bool HasMore() { return false; }
    // The member at the position, then advances. An object that cannot iterate raises
    // HToolsException code 1.
    virtual HObject* Next();
};

// A collection of stored objects. Every operation answers "not supported" by default.
class HCollection {
public:
    virtual ~HCollection() = default;
    virtual int32_t GetCount() { return 0; }
    virtual bool IsEmpty() { return true; }
    virtual bool Add(HObject*) { return false; }
    virtual bool AddHead(HObject*) { return false; }
    virtual bool AddTail(HObject*) { return false; }
    virtual bool RemoveByID(int32_t) { return false; }
    virtual bool Remove(HObject*) { return false; }
    virtual bool RemoveHead() { return false; }
    virtual bool RemoveTail() { return false; }
    virtual void RemoveAll() {}
    virtual bool ContainsID(int32_t) { return false; }
    virtual bool Contains(HObject*) { return false; }
    virtual HObject* GetByID(int32_t) { return nullptr; }
    virtual HObject* GetHead() { return nullptr; }
    virtual HObject* GetTail() { return nullptr; }
    virtual bool Reorder(const HDWordArray&) { return false; }
    // An iterator positioned at the first member (the last, for a list kept in reverse).
    virtual HIterator* GetIterator() = 0;
    virtual bool Attach(HObject*) { return false; }
    virtual bool Detach(HObject*) { return false; }
};

// Iteration over a sequence of values.
class HVectorIterator {
public:
    virtual ~HVectorIterator() = default;
    virtual bool HasMore() { return false; }
    // The element at the position, then advances; the shared empty value by default.
    virtual const HValue& Next();
};

// An indexed sequence of values, stored as copies. Every operation answers "not supported" by
// default; an index out of range reads as the shared empty value.
class HVector {
public:
    virtual ~HVector() = default;
    virtual int32_t GetCount() { return 0; }
    virtual bool IsEmpty() { return true; }
    virtual bool InsertAt(int32_t, const HValue&) { return false; }
    virtual bool Add(const HValue&) { return false; }
    virtual bool SetAt(int32_t, const HValue&) { return false; }
    virtual bool RemoveAt(int32_t) { return false; }
    virtual void Remove(const HValue&) {}
    virtual void RemoveAll() {}
    virtual bool Contains(const HValue&) { return false; }
    virtual int32_t Find(const HValue&) { return -1; }
    virtual const HValue& GetAt(int32_t);
    const HValue& operator[](int32_t i) { return GetAt(i); }
    // An iterator positioned at the first element.
    virtual HVectorIterator* GetIterator() = 0;
};
