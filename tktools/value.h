// The tagged value of the whole system (properties, field values, template arguments, request
// arguments), with its text form and its stored form.
#pragma once

#include <cstdint>
#include <ctime>
#include <new>

#include "tktools/cfxstring.h"
#include "tktools/date_time.h"

enum HValueType : int32_t {
    kValueUndef = 0,
    kValueLong = 1,
    kValueDouble = 2,
    kValueString = 3,
    kValueTimeStamp = 4,
    kValueDate = 5,
    kValueTime = 6,
    kValueDateTime = 7,
    kValuePointer = 0x1001,  // an object pointer: never stored
};

// The name by which templates report a type code ("????" for an unknown code).
const char* ValueTypeName(int32_t type);

// The reading and writing side of the store's serialisation buffer, which lives above this
// library and implements it (little-endian, see byte_order.h). Reads past the end call
// OnReadOverflow, which raises in strict mode and otherwise lets the read yield zeros.
class HValueBuffer {
public:
    virtual ~HValueBuffer() = default;
    virtual int32_t ReadInt16() = 0;  // zero-extended
    virtual int32_t ReadInt32() = 0;
    virtual double ReadDouble() = 0;
    virtual void ReadBytes(void* dest, int32_t n) = 0;
    virtual int32_t WriteInt32(int32_t v) = 0;
    virtual int32_t WriteDouble(double v) = 0;
    virtual int32_t WriteBytes(const void* src, int32_t n) = 0;
    virtual void OnReadOverflow(int32_t code, int32_t n) = 0;
    // Bytes left between the cursor and the end.
    virtual int32_t GetReadableSize() const = 0;
};

// Process-wide settings for reading stored texts, shared with the serialisation buffer:
// the longest stored text accepted (0 or less: no limit) and strict reading (on by default).
void SetStoredStringLimit(int32_t limit);
int32_t GetStoredStringLimit();
void SetStrictStoredReads(int32_t strict);
int32_t GetStrictStoredReads();

// Reads the stored form of a text (int32 count, bytes; or the UTF-8 form marked by 0xFFFE in the
// count's high half) into s. A count over the limit or over the bytes left is a read overflow
// (code 5) and leaves s empty.
void ReadStoredString(HValueBuffer& buffer, HBaseString& s);

// The size of the stored value at p, with available bytes there, when reading it and writing it
// again gives back these very bytes; 0 when it would not (a pointer or an unknown type, a text in
// the UTF-8 form or with a count out of bounds, a NaN, bytes missing). Weighs stored entries
// without making values of them.
int32_t StoredValueBytes(const unsigned char* p, int32_t available);

// Escapes '&' as "&amp;", then converts UTF-8 to Shift_JIS, unmapped characters as "&#x%X;".
// Malformed UTF-8 leaves s empty. Returns 1.
int32_t Utf8ToSjisHtml(HBaseString& s);

// True for "0" or an optional '-', a digit 1-9 and more digits, at most 9 digits in all.
bool IsIntegerText(const char* text, int32_t length);
// An optional '-', then digits with at most one '.'.
bool IsDecimalNumberText(const char* text, int32_t length);

class HValue {
public:
    constexpr HValue() : m_type(kValueUndef), m_spare(0), m_content{} {}
    HValue(const HValue& other) : HValue() { *this = other; }
    ~HValue() {
        ReleaseString();
        ReleaseText();
    }
    HValue& operator=(const HValue& other);

    // The shared empty value, handed out where there is no value to give; never changed.
    static const HValue& Empty();

    int32_t GetType() const { return m_type; }
    void Clear();

    void SetLong(int32_t v);
    HValue& operator=(int32_t v) {
        SetLong(v);
        return *this;
    }
    void SetDouble(double v);
    // Stored as 32 bits: instants beyond that range are held at its ends.
    void SetTimeStamp(time_t t);
    void SetDate(const HDate& d);
    void SetTime(const HTime& t);
    void SetDateTime(const HDateTime& dt);
    void SetPointer(void* p);

    void SetString(const HBaseString& s);
    void SetString(const char* text, int32_t length);
    void SetString(const char* text) { SetString(text, -1); }
    HValue& operator=(const HBaseString& s) {
        SetString(s);
        return *this;
    }
    HValue& operator=(const char* text) {
        SetString(text ? text : "", text ? -1 : 0);
        return *this;
    }

    bool IsEmpty() const;
    int32_t AsInt() const;
    int32_t AsLong() const { return AsInt(); }
    double AsDouble() const;
    // Numbers and times are formatted into the value's own text, valid while the value lives
    // and until its next change or AsString, as a string value's text is.
    const char* AsString() const;
    HDate AsDate() const;
    HTime AsTime() const;
    HDateTime AsDateTime() const;
    // The text of a string value; null for every other type.
    const char* GetString() const;
    // The byte count of a string value, NUL bytes inside it included; 0 for every other type.
    int32_t GetStringLength() const;
    void* GetPointer() const { return m_type == kValuePointer ? m_content.p : nullptr; }

    // Different types order by type code; answers -1, 0 or 1.
    int32_t Compare(const HValue& other) const;
    bool operator==(const HValue& other) const;
    bool operator!=(const HValue& other) const { return !(*this == other); }

    // Sets the value from its text form ("ts.", "da.", "tm.", "dt." prefixes, integers, text).
    void Parse(const char* text, int32_t length);
    // A string value that holds a decimal number becomes a double; returns whether it did.
    bool ConvertToDouble();

    void Write(HValueBuffer& buffer) const;
    int32_t GetStoredSize() const;
    void Read(HValueBuffer& buffer);
    void ReadString(HValueBuffer& buffer);

private:
    HBaseString& Str() { return *std::launder(reinterpret_cast<HBaseString*>(m_content.s)); }
    const HBaseString& Str() const { return *std::launder(reinterpret_cast<const HBaseString*>(m_content.s)); }
    void ReleaseString();
    void ReleaseText();
    // Makes this a string value, keeping the buffer when it already was one.
    HBaseString& BecomeString();

    int32_t m_type;
    int32_t m_spare;  // travels with copies, never interpreted
    union Content {
        int32_t l;
        double d;
        void* p;
        HDateTime dt;  // a date in the first 4 bytes, a time in the last 4
        alignas(8) unsigned char s[8];
    } m_content;
    // The text form of a number or time, made by AsString; never copied with the value.
    mutable HBaseString m_text;
};

// A long value and a text value (null text: the empty text), for setters and answers.
HValue LongValue(int32_t v);
HValue TextValue(const char* text);
