// The operation-log lines of the record editor: each writer knows its operation text, its key
// in the library's log configuration and its details; the line itself (date, time, address,
// account, user and the file) is written by the operation log behind HDBOperationLog.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"

class HDBRecordLogWriter {
public:
    virtual ~HDBRecordLogWriter() = default;
    // Hands the line to the operation log (kNotWired when none is installed), which skips it
    // when the library's configuration has the key unset.
    void Write();

    virtual const char* GetOperationName() const = 0;
    virtual const char* GetKey() const = 0;
    // Details of the form label=value joined by ','.
    virtual HString GetDetail() = 0;

protected:
    explicit HDBRecordLogWriter(int32_t library) : m_library(library) {}
    int32_t m_library;
};

// "<record label>=<number>"; empty for 0.
HString FormatRecordIdDetail(int32_t number);
// "<layout label>=<name>" of the library's form view, "(all)" in its place when the library has
// no form view of that id.
HString FormatFieldLayoutDetail(int32_t library, int32_t formView);

// Add and edit: the record detail, then "," and the form view's detail when formView is not 0.
class HDBFormRecordLogWriter : public HDBRecordLogWriter {
public:
    HString GetDetail() override;

protected:
    HDBFormRecordLogWriter(int32_t library, int32_t record, int32_t formView)
        : HDBRecordLogWriter(library), m_record(record), m_formView(formView) {}
    int32_t m_record;
    int32_t m_formView;
};

class HDBAddRecordLogWriter : public HDBFormRecordLogWriter {
public:
    HDBAddRecordLogWriter(int32_t library, int32_t record, int32_t formView)
        : HDBFormRecordLogWriter(library, record, formView) {}
    const char* GetOperationName() const override;
    const char* GetKey() const override { return "AddRecord"; }
};

class HDBEditRecordLogWriter : public HDBFormRecordLogWriter {
public:
    HDBEditRecordLogWriter(int32_t library, int32_t record, int32_t formView)
        : HDBFormRecordLogWriter(library, record, formView) {}
    const char* GetOperationName() const override;
    const char* GetKey() const override { return "EditRecord"; }
};

class HDBDeleteRecordLogWriter : public HDBRecordLogWriter {
public:
    HDBDeleteRecordLogWriter(int32_t library, int32_t record) : HDBRecordLogWriter(library), m_record(record) {}
    const char* GetOperationName() const override;
    const char* GetKey() const override { return "DeleteRecord"; }
    HString GetDetail() override { return FormatRecordIdDetail(m_record); }

private:
    int32_t m_record;
};
