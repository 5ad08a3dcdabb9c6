// The repair of the creation-time indexes of every library and template, a walk that spans
// several requests: each call works until its time budget is spent and answers where the next
// call resumes. The markers it leaves ("RepairedCreateTimeIndex" on each content root,
// "RepairedAllCreateTimeIndex" on the DB root) say what is done.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

class HObject;
class HDBTemplate;

// The walks over every library and then every template (this repair and the conversion of
// earlier data) go by number, and a call answers where the next one goes on by a place: a
// library's number, or a template's number negated. A place keeps its meaning when its entry is
// deleted, moved or unreadable before the next call: the walk goes on with the entries after it.
// The numbers of a list's members, ascending.
std::vector<int32_t> SortedMemberIds(HObject* list);
// Whether the entry at place comes at or after the place resume (0: the walk's beginning).
bool IsAtOrAfterPlace(int32_t place, int32_t resume);

class HDBIndexRepair {
public:
    // Reads the time in seconds; tests give a clock of their own.
    using Clock = std::function<time_t()>;
    // The budget of one call: a further library or template is started only while no more than
    // this many seconds have passed since the call began.
    static constexpr time_t kBudgetSeconds = 30;

    explicit HDBIndexRepair(Clock clock) : m_clock(std::move(clock)) {}
    // The one process-wide repair object, on the system clock.
    static HDBIndexRepair& Instance();

    // Repairs the library's "CreateTimeIndex": its marker goes to 0, the index (when the library
    // has one) is rebuilt in batches, the marker goes to 1; answers 1. With skipRepaired, a
    // library whose marker is set is left alone and the marker answered. The store is opened
    // for writing (kObjectMissing without such a library, kStoreOpenFailed when it cannot be
    // opened) and left open; the caller commits.
    int32_t RepairDatabase(int32_t library, bool skipRepaired);
    // RepairTemplateCreateTimeIndex (model/record_indexes.h) on the template's store, opened for
    // writing; 0 when it has none (its store cannot be opened).
    int32_t RepairTemplate(HDBTemplate* item, bool skipRepaired);

    // One slice of the repair of every library, then every template, by number: starts at the
    // place resume (0: from the beginning, writing system-log event 21 first), commits and closes
    // each store after its repair, and answers the place to resume at when the budget is spent,
    // or 0 when the walk reached its end (then "RepairedAllCreateTimeIndex"
    // is set and event 22 is written, listing in "UnrepairedDBs" and "UnrepairedTemplates" the
    // stores whose marker is still not set). Every entry walked or passed over counts in
    // libraries or templates. Each call repairs at least one entry when one is left, so that
    // calling again always gets further. A library or template whose store cannot be opened is
    // passed over and stays unrepaired. HServerException kMaintenanceKeyRequired (13660) before
    // anything changes when the request lacks the maintenance key.
    int32_t RepairAll(int32_t resume, int32_t& libraries, int32_t& templates);

private:
    Clock m_clock;
};
