// Runs arbitrary subject templates, footers, field values, user names and links through the
// notification mail writer and the header creator: nothing may fail, and neither the encoded
// subject nor any notification header field may hold a line break but its own folding, since
// every one of these texts comes from users.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "mail/mail_buffer.h"
#include "mail/mail_text.h"
#include "mail/notification_conditions.h"
#include "mail/notification_mail_writer.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/record.h"

namespace fuzz_notification_writer {

// A CR only before LF, an LF only after CR and before a blank or tab: folding, no new field.
void CheckFolding(const std::string& value) {
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && (i + 2 >= value.size() || value[i + 1] != '\n' ||
                                 (value[i + 2] != ' ' && value[i + 2] != '\t')))
            fuzz::Fail();
        if (value[i] == '\n' && (i == 0 || value[i - 1] != '\r')) fuzz::Fail();
    }
}

HValue NotifyText(const std::string& text) {
    HValue value;
    value.SetString(text.c_str());
    return value;
}

class CheckedMessage : public HMailHeaderTarget {
public:
    int AddHeader(const char* name, const char* value) override {
        if (name == nullptr || value == nullptr || *value == '\0') fuzz::Fail();
        CheckFolding(value);
        return 1;
    }
    int GetHeaderEncoding() override { return kMailHeaderJis; }
    int GetCharsetMode() override { return kMailModeSjis; }
};

struct NotifyWorld {
    NotifyWorld() {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "\x8C\xDA\x8B\x71%L%1F");  // 顧客 and tokens of its own
        library = static_cast<int32_t>(entry->GetID());
        HObject* inner = CreateDatabaseInner(entry);
        for (FieldType type : {FieldType::kString, FieldType::kNumber, FieldType::kURL, FieldType::kDate}) {
            HDBField* field = CreateField(inner, type);
            field->SetProperty("Name", "F%2F");
            fields.push_back(static_cast<int32_t>(field->GetID()));
        }
        record = CreateRecordInDatabase(inner, 0)->GetProperty("RNumber").AsInt();
        HDBNotificationCondition* made = GetOrCreateNotificationConditions(inner)->AddNew();
        condition = static_cast<int32_t>(made->GetID());
    }
    fuzz::HLibraryWorld world{"notification_writer", true};
    HDBNotificationRegistrars registrars;
    int32_t library = 0;
    int32_t record = 0;
    int32_t condition = 0;
    std::vector<int32_t> fields;
};

}  // namespace fuzz_notification_writer

FUZZ_TARGET(notification_writer) {
    using namespace fuzz_notification_writer;
    if (size < 2 || size > 8192) return 0;
    static NotifyWorld* world = new NotifyWorld;
    // Byte 0: the event and the body's switches; byte 1: the condition's kind; then texts split
    // at NUL: subject, footer, field value, user name, link.
    const auto event = static_cast<NotificationEvent>(data[0] % 11);
    std::vector<std::string> texts(5);
    size_t part = 0;
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == 0 && part + 1 < texts.size())
            ++part;
        else
            texts[part] += static_cast<char>(data[i]);
    }
    HObject* inner = GetDatabaseInner(world->library, false);
    HDBNotificationCondition* condition = GetNotificationConditions(inner)->GetCondition(world->condition);
    if (condition == nullptr) fuzz::Fail();
    condition->SetDraft(true);
    condition->SetType(data[1] % 12);
    condition->SetFieldId(world->fields[data[1] % world->fields.size()]);
    condition->SetExpr(data[1] & 0x10 ? "ON" : "CO");
    condition->SetValue(NotifyText(texts[2]));
    condition->SetSubject(texts[0].c_str());
    condition->SetFooter(texts[1].c_str());
    condition->SetEvent(data[0] & 0x10);
    condition->SetURL(data[0] & 0x20);
    condition->SetRecord(data[0] & 0x40);
    condition->SetRecordComment(data[0] & 0x80);
    condition->GetFieldIds().RemoveAll();
    for (int32_t fid : world->fields) condition->AddFieldId(fid);
    AsRecord(GetRecord(inner, world->record))->SetValue(world->fields[0], NotifyText(texts[2]));

    HDBNotificationMailWriter writer(event, *condition);
    writer.SetDatabaseId(world->library);
    writer.SetRecordNumber(world->record);
    writer.SetFieldId(world->fields[0]);
    writer.SetOldText(texts[3].c_str());
    writer.SetNewText(texts[2].c_str());
    HString subject, body;
    writer.MakeSubject(subject);
    writer.MakeBody(body);

    CMailBuffer encoded;
    if (EncodeHeaderValue(encoded, kMailHeaderJis, kMailModeSjis, subject.GetText(),
                          static_cast<size_t>(subject.GetLength())) == 0 &&
        subject.GetLength() > 0)
        fuzz::Fail();
    CheckFolding(encoded.GetText());

    CheckedMessage message;
    HMailHeaderCreator creator(message);
    creator.AddHeader("Torvik-Notify-App-URL", texts[4].c_str());
    creator.AddHeader("Torvik-Notify-Name", texts[3].c_str());
    creator.AddHeader("Torvik-Notify-Value", texts[2].c_str());
    if (creator.AddDigestHeader() != 1) fuzz::Fail();
    return 0;
}
