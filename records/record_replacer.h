// Bulk replacement: one field's value (or every field's) replaced over the records a user picks
// (by the quick search text, a search draft, a stored query, or all), page by page, with the
// library's store committed between pages, then one notification and one log line.
// HDBRecordReplacer holds the walk; HDBTolvaRecordReplacer answers its questions from the
// request. The page object "Record" calls ReplaceRecords and MakeReplaceStrings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/value_replacers.h"
#include "tktools/cfxstring.h"

class HDBField;
class HRequest;

class HDBRecordReplacer {
public:
    explicit HDBRecordReplacer(int32_t library) : m_library(library) {}
    virtual ~HDBRecordReplacer() = default;
    HDBRecordReplacer(const HDBRecordReplacer&) = delete;
    HDBRecordReplacer& operator=(const HDBRecordReplacer&) = delete;

    // The number of records that changed. The user walks the records he may write (all, only his
    // own under creator rights, or none) among those the selection may pick (only the records a
    // field's index names when it answers the selection: HRecordSelection::Walk), 1000 to a page
    // in record-number order; after every full page that has a successor the library's store is
    // committed and its objects dropped. A changed record is stamped (MTime, modifier,
    // "WhatsNew"). With a change, the content root's "MTime" is stamped, the bulk-replace
    // notification sent and the log line written; with none, neither. A selection that picks
    // nothing (a draft key without a draft file, a query id the library does not have) answers 0.
    // Raises the value replacers' errors and kStoreCommitFailed; kNotWired, before anything is
    // written, without the notifier, the log, the user directory or (for a selection) the
    // condition factory. On a raise the failing page is dropped (the library's store is closed
    // without committing, which drops whatever else the request changed there since the last
    // commit); when earlier pages were committed, the notification and the log line for them
    // are made first. The log line is written once the first page with a change is committed,
    // and the run's mark (model/stopped_work.h) goes with every page's commit: a replacement
    // stopped part way says so, and the same one run again (same field, texts, replace type and
    // selection: a search's conditions, not its key) passes over the records that stopped run
    // changed, whoever runs it over whatever reach (the mark keeps the stopped run's user when he
    // may change only his own records). The confirming form's one-time key (GetRunKey) makes a
    // second post of it change nothing: it answers the count of the run it started, once that
    // ended, and goes on with it while it is stopped or let others in between its pages (the
    // request that walked it then stops at its next page). A picked record under a current edit
    // lock is left alone (the save of the open form would write its values back over the
    // replacement) and listed in GetLockedRecords.
    virtual int32_t Run();
    // The record numbers Run left alone for their edit locks, in the walk's order.
    const std::vector<int32_t>& GetLockedRecords() const { return m_locked; }

    // Appends the value replacers for the current page's store (a page's replacers are made
    // anew, since the commit between pages drops the fields they hold).
    virtual void CreateValueReplacers(HDBValueReplacerList& list) = 0;
    // The field replaced; 0 for every field.
    virtual int32_t GetFieldID() = 0;
    // The texts the notification and the log show.
    virtual const HString& GetOldText() = 0;
    virtual const HString& GetNewText() = 0;
    virtual int32_t HasSearchText() = 0;
    virtual int32_t HasDraftKey() = 0;
    virtual int32_t HasQueryID() = 0;
    // Null when there is none.
    virtual const char* GetSearchText() = 0;
    virtual const char* GetDraftKey() = 0;
    virtual int32_t GetQueryID() = 0;
    // 0 replaces matching values, any other overwrites every value.
    virtual int32_t GetReplaceType() = 0;
    // The confirming form's one-time key; empty: none.
    virtual std::string GetRunKey() { return std::string(); }
    // What the confirming form carries, to show it again from the stopped run's words (name and
    // value pairs, each apart by '\x1f', pairs by '\x1e'); empty: nothing.
    virtual std::string GetFormArgs() { return std::string(); }

protected:
    int32_t m_library;

private:
    // StampMTime and notification for count changed records.
    void Announce(int32_t count);
    // The log line; count -1 for the line before the first commit, else the records the
    // replacement changed in all, on the line of its end.
    void WriteLogLine(int32_t count);
    // What tells this replacement's run from another's over the same field: the replace type,
    // both texts and what the selection asks for (HRecordSelection::Identity).
    std::string RunSelection(const std::string& picked);

    std::vector<int32_t> m_locked;
};

// The request's arguments: "FID", "Text", "SSID", "QID", "ReplaceType", "OldStr", "NewStr" and
// the typed inputs of the value replacers. The request must outlive it.
class HDBTolvaRecordReplacer : public HDBRecordReplacer {
public:
    // Reads "ReplaceType" once.
    HDBTolvaRecordReplacer(HRequest& request, int32_t library);

    // "FID" not 0: the replacer of that field in typed mode, when the field exists and gets one;
    // "FID" 0: one in text mode for each field of the library's "Fields" that gets one.
    // Raises kReplaceNumberInvalid when a Number field is to be overwritten with a new text
    // that is neither empty nor a number: nothing may be cleared by a typo.
    void CreateValueReplacers(HDBValueReplacerList& list) override;
    // A new replacer for the field by its type, or null: for a field the user may not write, a
    // type that cannot be replaced (File, Calc, Numbering, TimeCalc, Relation), a Number field
    // matched with an old or new text that is no number, and in text mode a date, time,
    // date-time or time-span field whose "OldStr" is no such value. Raises as above.
    std::unique_ptr<HDBRecordValueReplacer> CreateValueReplacer(HDBField* field, int32_t textMode);

    int32_t GetFieldID() override;
    // Both texts are made on the first call of either (by the field's type: dates, times and
    // time spans in the field's own text form, a Boolean as "1" or "0") and kept; empty while
    // "FID" names no field of the library, and made again on the next call then.
    const HString& GetOldText() override;
    const HString& GetNewText() override;
    int32_t HasSearchText() override;
    int32_t HasDraftKey() override;
    int32_t HasQueryID() override;
    const char* GetSearchText() override;
    const char* GetDraftKey() override;
    int32_t GetQueryID() override;
    int32_t GetReplaceType() override { return m_replaceType; }
    // "RunKey", when it is a key.
    std::string GetRunKey() override;
    // The field, the replace type and the texts as posted (the selection is the run's own).
    std::string GetFormArgs() override;

private:
    void MakeTexts();
    // The argument's text; null when absent or empty.
    const char* ArgText(const char* name);

    HRequest& m_request;
    HString m_oldText;
    HString m_newText;
    int32_t m_replaceType;
    int32_t m_textsMade = 0;
};

// "Record"."Replace": HDBTolvaRecordReplacer over the library, run; the number of changed
// records, and in locked (when given) the records left alone for their edit locks. Raises as Run.
int32_t ReplaceRecords(HRequest& request, int32_t library, std::vector<int32_t>* locked = nullptr);
// "Record"."MakeReplaceString": the canonical texts written back into the request arguments for
// the confirmation page, "OldStr" only when the replace type is 0, and "NewStr".
void MakeReplaceStrings(HRequest& request, int32_t library);
