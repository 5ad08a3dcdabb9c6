// The operation-log writers: one class per kind of logged operation, each knowing its operation
// text, its switch in the library's log settings (model/library_log.h) and its details. The code
// that performed the operation builds one on the stack, gives it its inputs and calls Write once;
// the line itself (date, time, address, account, user, the file) is the operation log's, behind
// HDBOperationLog. Names of views, queries, fields and the like are looked up only when the
// line is written, after the switch was read.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"

class HDBLibraryLogWriter {
public:
    virtual ~HDBLibraryLogWriter() = default;
    // Nothing when the kind is switched off for the library (1); else the line goes to the
    // operation log (kNotWired when none is installed): 1 when it was written, 0 when it could
    // not be. Never raises for a line that cannot be written.
    virtual int32_t Write();

    virtual const char* GetOperationName() = 0;
    // Details of the form label=value joined by ','.
    virtual HString GetDetail() = 0;
    // The settings key that switches the kind; null for a kind that is always logged.
    virtual const char* GetKey() = 0;
    // True when the library has no log settings or the key is 0 there. Raises 501 for a library
    // number that names no library.
    virtual bool IsDisabled();
    virtual int32_t GetLibraryId() { return m_library; }

    // The pieces of the details, each "label=value".
    // The query's "Name"; "(all)" in its place when the library has no query of that id.
    HString FormatQuery(int32_t queryId);
    // Empty for an empty text.
    HString FormatSimpleSearch(const HString& text);
    // Empty for 0.
    HString FormatRecordId(int32_t number);
    // The form view's "Name"; "(all)" in its place when the library has no form view of that id.
    HString FormatFieldLayout(int32_t formView);
    // Empty for 0.
    HString FormatRecordCount(int32_t count);
    // The totaling's "Name"; empty for 0 or an id the library does not have.
    HString FormatTotaling(int32_t totalingId);
    static const char* GetAllText();
    HString FormatCommentNumber(int32_t number);

protected:
    explicit HDBLibraryLogWriter(int32_t library) : m_library(library) {}
    // Appends ',' to detail unless it is empty, then piece; nothing for an empty piece.
    static void AppendPiece(HString& detail, const HString& piece);

    int32_t m_library;
};

// The writers whose operation ran over a stored query or a search text.
class HDBSelectionLogWriter : public HDBLibraryLogWriter {
public:
    void SetQueryId(int32_t id) { m_queryId = id; }
    void SetSearchText(const char* text) { m_searchText = text != nullptr ? text : ""; }
    // A walk that commits in batches logs itself as its first batch goes in, and again at its
    // end with the records it did in all (its stopped runs' too): count is that total, on the
    // end's line only.
    void SetEndCount(int32_t count) { m_endCount = count; }

protected:
    using HDBLibraryLogWriter::HDBLibraryLogWriter;
    // The query piece (for a query id not 0), then the search piece, separated by ','.
    HString FormatSelection();
    // The record-count piece of an end's line, 0 included; empty on any other line.
    HString FormatEndCount();

    int32_t m_queryId = 0;
    HString m_searchText;
    int32_t m_endCount = -1;
};

class HDBRecordListLogWriter : public HDBSelectionLogWriter {
public:
    HDBRecordListLogWriter(int32_t library, int32_t viewId) : HDBSelectionLogWriter(library), m_viewId(viewId) {}
    void SetSortKey(const char* key) { m_sortKey = key != nullptr ? key : ""; }
    void SetAscending(int32_t ascending) { m_ascending = ascending; }
    const char* GetOperationName() override;
    const char* GetKey() override { return "RecordList"; }
    HString GetDetail() override;

    // "view=<name>", "(all)" in its place when the library has no view of the id.
    virtual HString FormatView();
    // "sort=<key>/<order>"; empty without such a view, for a calendar view, or for a key of
    // digits naming no field.
    virtual HString FormatSort();
    // The key's name: a field's for digits, the modification time for "m", else the record number.
    virtual HString GetSortKeyName(bool& found);

private:
    class HDBView* FindView();
    int32_t m_viewId;
    HString m_sortKey;
    int32_t m_ascending = 0;
};

// Record view, add: the record piece, then ',' and the form view's piece for a form view not 0.
class HDBRecordViewLogWriter : public HDBLibraryLogWriter {
public:
    HDBRecordViewLogWriter(int32_t library, int32_t record, int32_t formView)
        : HDBLibraryLogWriter(library), m_record(record), m_formView(formView) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return "RecordView"; }
    HString GetDetail() override;

protected:
    int32_t m_record;
    int32_t m_formView;
};

class HDBAddRecordLogWriter : public HDBRecordViewLogWriter {
public:
    using HDBRecordViewLogWriter::HDBRecordViewLogWriter;
    const char* GetOperationName() override;
    const char* GetKey() override { return "AddRecord"; }
};

// Edit: the record piece for a record not 0, the form view's piece after a ',' only when there is one before it.
class HDBEditRecordLogWriter : public HDBRecordViewLogWriter {
public:
    using HDBRecordViewLogWriter::HDBRecordViewLogWriter;
    const char* GetOperationName() override;
    const char* GetKey() override { return "EditRecord"; }
    HString GetDetail() override;
};

class HDBDeleteRecordLogWriter : public HDBLibraryLogWriter {
public:
    HDBDeleteRecordLogWriter(int32_t library, int32_t record) : HDBLibraryLogWriter(library), m_record(record) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return "DeleteRecord"; }
    HString GetDetail() override { return FormatRecordId(m_record); }

private:
    int32_t m_record;
};

class HDBTotalingLogWriter : public HDBSelectionLogWriter {
public:
    HDBTotalingLogWriter(int32_t library, int32_t totalingId)
        : HDBSelectionLogWriter(library), m_totalingId(totalingId) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return "Totaling"; }
    HString GetDetail() override;

private:
    int32_t m_totalingId;
};

// Every export and import shares one switch.
class HDBFileIOLogWriter : public HDBSelectionLogWriter {
public:
    const char* GetKey() override { return "FileIO"; }
    HString GetDetail() override { return HString(); }

protected:
    using HDBSelectionLogWriter::HDBSelectionLogWriter;
};

class HDBExportFileLogWriter : public HDBFileIOLogWriter {
public:
    HString GetDetail() override { return FormatSelection(); }

protected:
    using HDBFileIOLogWriter::HDBFileIOLogWriter;
};

class HDBExportCSVLogWriter : public HDBExportFileLogWriter {
public:
    explicit HDBExportCSVLogWriter(int32_t library) : HDBExportFileLogWriter(library) {}
    const char* GetOperationName() override;
};

// A command-line job's export: no details.
class HDBExportCommandLineCSVLogWriter : public HDBExportFileLogWriter {
public:
    explicit HDBExportCommandLineCSVLogWriter(int32_t library) : HDBExportFileLogWriter(library) {}
    const char* GetOperationName() override;
};

class HDBExportXMLLogWriter : public HDBExportFileLogWriter {
public:
    explicit HDBExportXMLLogWriter(int32_t library) : HDBExportFileLogWriter(library) {}
    const char* GetOperationName() override;
};

// The totaling piece, then ',' and the query and search pieces when there are any.
class HDBExportTotalingLogWriter : public HDBExportFileLogWriter {
public:
    HDBExportTotalingLogWriter(int32_t library, int32_t totalingId)
        : HDBExportFileLogWriter(library), m_totalingId(totalingId) {}
    const char* GetOperationName() override;
    HString GetDetail() override;

private:
    int32_t m_totalingId;
};

// "RSS=<feed name>"; empty when the library has no such feed.
class HDBExportRSSLogWriter : public HDBFileIOLogWriter {
public:
    HDBExportRSSLogWriter(int32_t library, int32_t feedId) : HDBFileIOLogWriter(library), m_feedId(feedId) {}
    const char* GetOperationName() override;
    HString GetDetail() override;

private:
    int32_t m_feedId;
};

// The library's store file sent whole.
class HDBExportQelLogWriter : public HDBFileIOLogWriter {
public:
    explicit HDBExportQelLogWriter(int32_t library) : HDBFileIOLogWriter(library) {}
    const char* GetOperationName() override;
};

// count records merged in from a file.
class HDBImportCSVLogWriter : public HDBFileIOLogWriter {
public:
    HDBImportCSVLogWriter(int32_t library, int32_t count) : HDBFileIOLogWriter(library), m_count(count) {}
    const char* GetOperationName() override;
    HString GetDetail() override { return FormatRecordCount(m_count); }

private:
    int32_t m_count;
};

class HDBImportCommandLineCSVLogWriter : public HDBImportCSVLogWriter {
public:
    using HDBImportCSVLogWriter::HDBImportCSVLogWriter;
    const char* GetOperationName() override;
};

class HDBMailRecordLogWriter : public HDBLibraryLogWriter {
public:
    HDBMailRecordLogWriter(int32_t library, int32_t count) : HDBLibraryLogWriter(library), m_count(count) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return "MailRecord"; }
    HString GetDetail() override { return FormatRecordCount(m_count); }

private:
    int32_t m_count;
};

// A record copy: one line in the source library's log, then, when that one was written or
// switched off, one in the destination library's (the copy definition's "DID"), each under the
// switch of its own library. Without a copy definition the destination is unknown and only the
// source's line is written.
class HDBRecordCopyLogWriter : public HDBSelectionLogWriter {
public:
    explicit HDBRecordCopyLogWriter(int32_t source) : HDBSelectionLogWriter(source) {}
    // Also reads the definition's destination library (0 when the source has no such definition).
    void SetCopierId(int32_t id);
    void SetCount(int32_t count) { m_count = count; }
    // The result of the destination's line, or of the source's when that one failed or there is
    // no destination.
    int32_t Write() override;
    const char* GetOperationName() override;
    const char* GetKey() override { return "RecordCopy"; }
    HString GetDetail() override;
    // The destination library while its line is written.
    int32_t GetLibraryId() override { return m_addPhase ? m_destination : m_library; }

    // "copy=<definition name>"; empty when the source has no such definition.
    virtual HString FormatCopy();
    virtual int32_t GetDestination() { return m_destination; }

private:
    int32_t m_copierId = 0;
    int32_t m_destination = 0;
    int32_t m_count = 0;
    bool m_addPhase = false;
};

// A bulk delete over a query or a search text (at most one of the two is given).
class HDBDeleteAllLogWriter : public HDBSelectionLogWriter {
public:
    explicit HDBDeleteAllLogWriter(int32_t library) : HDBSelectionLogWriter(library) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return "DeleteRecord"; }
    HString GetDetail() override;
};

// A bulk edit of one field (0: every field): the text before (not in set-value mode), the text
// after, then the query and search pieces.
class HDBReplaceLogWriter : public HDBSelectionLogWriter {
public:
    HDBReplaceLogWriter(int32_t library, int32_t fieldId) : HDBSelectionLogWriter(library), m_fieldId(fieldId) {}
    void SetBeforeText(const char* text) { m_before = text != nullptr ? text : ""; }
    void SetAfterText(const char* text) { m_after = text != nullptr ? text : ""; }
    void SetSetValue(bool setValue) { m_setValue = setValue; }
    const char* GetOperationName() override;
    const char* GetKey() override { return "Replace"; }
    HString GetDetail() override;

    // "field=<name>", "all fields" for 0; empty for a field the library does not have.
    virtual HString FormatField();
    virtual HString FormatBefore();
    // Labelled "changed to" in set-value mode, else "replaced by".
    virtual HString FormatAfter();

private:
    int32_t m_fieldId;
    HString m_before;
    HString m_after;
    bool m_setValue = false;
};

class HDBReLookupLogWriter : public HDBSelectionLogWriter {
public:
    HDBReLookupLogWriter(int32_t library, int32_t relationId)
        : HDBSelectionLogWriter(library), m_relationId(relationId) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return "ReLookup"; }
    HString GetDetail() override;

    // "relation=<name>"; empty for 0 or a relation the library does not have.
    virtual HString FormatRelation();

private:
    int32_t m_relationId;
};

// Comments: the record piece, then ',' and the comment number for a number not 0.
class HDBAddRecordCommentLogWriter : public HDBLibraryLogWriter {
public:
    HDBAddRecordCommentLogWriter(int32_t library, int32_t record, int32_t comment)
        : HDBLibraryLogWriter(library), m_record(record), m_comment(comment) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return "AddRecordComment"; }
    HString GetDetail() override;

protected:
    int32_t m_record;
    int32_t m_comment;
};

class HDBDeleteRecordCommentLogWriter : public HDBAddRecordCommentLogWriter {
public:
    using HDBAddRecordCommentLogWriter::HDBAddRecordCommentLogWriter;
    const char* GetOperationName() override;
    const char* GetKey() override { return "DeleteRecordComment"; }
};

// The log settings were saved: always written.
class HDBLibraryLogConfLogWriter : public HDBLibraryLogWriter {
public:
    explicit HDBLibraryLogConfLogWriter(int32_t library) : HDBLibraryLogWriter(library) {}
    const char* GetOperationName() override;
    const char* GetKey() override { return nullptr; }
    HString GetDetail() override { return HString(); }
    bool IsDisabled() override { return false; }
};
