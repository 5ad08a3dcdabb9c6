// The user's computed property.
#include "server/users.h"

#include "tktools/cfxstring.h"

const HValue& HUser::GetProperty(const char* name) {
    if (!IsName(name, "MailAccount")) return HTarget::GetProperty(name);
    const HValue& mail = HTarget::GetProperty("Mail");
    if (mail.IsEmpty()) return HValue::Empty();
    HString text(mail.AsString());
    int32_t at = text.Find('@');  // by characters: a second byte 0x40 is no at sign
    if (at >= 0) text.Truncate(at);
    return m_answer(text.GetText());
}
