// What the notification-condition form of a request holds, as a stored notification condition
// reads it. Direction: the page objects implement the request-bound reader; tests use readers
// backed by tables.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"
#include "tktools/value.h"

class HVectorIterator;

// An absent argument reads as the empty value, the empty text or 0.
class HDBNotificationCGIParameter {
public:
    virtual ~HDBNotificationCGIParameter() = default;
    virtual HString GetName() = 0;  // "Name"
    // "Type"; a value outside 0 to 10 reads as 1.
    virtual int32_t GetType() = 0;
    virtual int32_t GetFID() = 0;  // "FID"
    // The comparison value, typed by the field's type; raises 13898 for a number that does not
    // fit the field's decimals, and 10401, 10404, 10415 for typed dates and times.
    virtual HValue GetValue() = 0;
    virtual HString GetExpr() = 0;   // "Expr"
    virtual int32_t GetCreator() = 0;  // "Creator"
    // Walks over every "UID", "Address" or "NFID" argument; the iterator lives until the end of
    // the request, and only one walk of the arguments can run at a time.
    virtual HVectorIterator* GetUIDs() = 0;
    virtual HVectorIterator* GetAddresses() = 0;
    virtual HString GetSubject() = 0;     // "Subject"
    virtual HString GetMailFooter() = 0;  // "MailFooter"
    virtual HVectorIterator* GetNFIDs() = 0;
    virtual int32_t GetEvent() = 0;          // "Event"
    virtual int32_t GetURL() = 0;            // "URL"
    virtual int32_t GetRecord() = 0;         // "Record"
    virtual int32_t GetRecordComment() = 0;  // "RecordComment"
    // 1 unless "DateExpr" is "DaySpan"; else the checked count (13912, 13913).
    virtual int32_t GetDaySpanValue() = 0;
    virtual HString GetDaySpanExpr() = 0;  // "DaySpanExpr"
};
