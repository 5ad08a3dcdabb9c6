// The error numbers of the mail transport, shared by all of its objects. The library throws
// nothing: an operation answers 0 and leaves one of these numbers in its object. They are the
// mail library's own numbering, mapped to application codes by the callers above records/.
#pragma once

#include <cstdint>

enum class MailLibError : int32_t {
    kNone = 0,
    kNoMemory = 1,          // out of memory, a length would overflow, a caller's ceiling passed
    kNothing = 2,           // no text in a buffer, no write buffer, no connection object
    kBadArgument = 3,       // bad argument or state; also too many parts in a multipart body
    kNotConnected = 15,     // no socket; also a header encoding the charset cannot reach
    kTransferFailed = 16,   // send, receive or connect failed, a wait ran out, the peer closed
    kHostNotFound = 17,     // host name not found
    kReplyMalformed = 32,   // SMTP reply malformed, not received, or 500, 501, 502, 504
    kServiceClosing = 33,   // no SMTP server given, or 421
    kStorageExceeded = 34,  // 552
    kLocalError = 35,       // 451, 452
    kMailboxRefused = 36,   // 450, 550, 553
    kUserNotLocal = 37,     // 551
    kTransactionFailed = 38,  // 554
    kAuthRequired = 39,     // 432, 454, 503, 530, 534, 535, 538
    kNoRecipient = 48,
    kNoSender = 49,
    kNoStatusLine = 64,     // no complete POP3 status line, or a deletion refused
    kNegativeStatus = 65,   // a POP3 status not starting with '+'
    kUserRefused = 66,
    kPasswordRefused = 67,
    kNoApopStamp = 68,
};
