// The conversion of data written by earlier versions: every library, every library template and
// the main store's "DB" root brought up to the current version in slices of about half a minute,
// one administrator's session at a time, while every other request sees the busy page. The
// version steps derive from HDBConverter (converter_steps.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "model/maintenance.h"
#include "server/maintenance.h"

class HObject;

class HDBConverter : public HDBLibraryConverter, public HDataConverterStatus {
public:
    // A slice stops before an item once this many seconds have passed and one item was done.
    static constexpr int32_t kSliceSeconds = 30;
    // A marker untouched for this long no longer holds the conversion: its session is gone.
    static constexpr int32_t kAbandonedSeconds = 600;

    explicit HDBConverter(std::function<time_t()> clock = [] { return ::time(nullptr); }) : m_clock(std::move(clock)) {}
    ~HDBConverter() override = default;

    // One slice: libraries, then templates (each by number), then the "DB" root, each converted,
    // committed and closed; answers the place to resume at (model/index_repair.h), or 0 when everything was done (the work folder
    // then removed and system-log entry 20 written). Throws the page name "DBConvertBusy" when
    // another session converts, or this one has no (valid) session cookie. A library or
    // template whose conversion fails is closed without commit and listed in "BrokenDBs" or
    // "BrokenTemplates"; a failing root sets "BrokenRoot".
    int32_t ConvertAll(int32_t resume) override;
    // True while another session's conversion holds the work folder. Never raises.
    bool IsBusyElsewhere() override;
    // The version chain on a library's or template's content root.
    void ConvertLibrary(HObject* inner) override = 0;
    // ConvertLibraryEntry on the entry, then ConvertLibrary on the content root.
    virtual void ConvertEntry(HObject* entry, HObject* inner);
    // Claims (resume 0) or checks (a later slice) this session's marker; false when it cannot.
    virtual bool MarkBusy(int32_t resume);
    virtual void ConvertRootObject(HObject* dbRoot) = 0;
    virtual void ConvertLibraryEntry(HObject* entry) = 0;

    // The program directory's "Convert".
    std::string GetWorkFolder();
    // The request's "SSID" cookie when it is a draft key's text; "" otherwise, so that no other
    // text ever names a file.
    std::string GetSessionId();
    void RemoveWorkFolder();
    // When the current slice began (seconds).
    time_t GetSliceStart() const { return m_sliceStart; }

protected:
    time_t Now() { return m_clock(); }

private:
    // True when a marker other than own names a session seen within kAbandonedSeconds.
    bool HasLiveMarkerOtherThan(const std::string& own);

    std::function<time_t()> m_clock;
    time_t m_sliceStart = 0;
};
