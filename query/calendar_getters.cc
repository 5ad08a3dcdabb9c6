// The calendars' date reader over the process's value-getter factory.
#include "query/calendar_getters.h"

#include <string>

#include "model/fields.h"
#include "query/value_getters.h"
#include "tktools/exceptions.h"

namespace {

// A getter of the factory, handed back to it when the reader goes.
class HGetterReader : public HDBCalendarDateGetters::Reader {
public:
    HGetterReader(HDBValueGetterFactory& factory, HDBValueGetter* getter) : m_factory(factory), m_getter(getter) {}
    ~HGetterReader() override { m_factory.Release(m_getter); }
    HGetterReader(const HGetterReader&) = delete;
    HGetterReader& operator=(const HGetterReader&) = delete;
    HValue GetValue(HObject* record) override { return m_getter->GetValue(record); }
    // Every getter it is made of answers the record's stored property or field value, which is
    // what the record indexes copy as their keys.
    bool ReadsIndexKey() override { return true; }

private:
    HDBValueGetterFactory& m_factory;
    HDBValueGetter* m_getter;
};

}  // namespace

std::unique_ptr<HDBCalendarDateGetters::Reader> HDBCalendarValueGetters::OpenReader(const char* key, HDBField* field) {
    HDBValueGetterFactory& factory = HDBValueGetterFactory::Slot::Require();
    HDBValueGetter* getter = nullptr;
    const std::string text = key != nullptr ? key : "";
    if (text == "c")
        getter = factory.CreateRecordInfoGetter(RecordInfoKind::kCTime);
    else if (text == "m")
        getter = factory.CreateRecordInfoGetter(RecordInfoKind::kMTime);
    else if (field == nullptr)
        throw HServerException(HErrorCode::kInvalidArgument);
    else if (field->GetType() == FieldType::kTimeCalc)
        getter = factory.CreateCalculateGetter(*field);
    else
        getter = factory.CreateFieldGetter(*field);
    return std::make_unique<HGetterReader>(factory, getter);
}
