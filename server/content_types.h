// Content types by file extension, and the "MIME" template object that answers them for a
// file name.
#pragma once

#include <cstdint>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/cfxstring.h"

// Main type and subtype of an extension (case ignored; the first entry of the table wins);
// false and both empty when the extension is not in the table.
bool LookupContentType(const char* extension, HBaseString& mainType, HBaseString& subType);

struct MimeType {
    HString mainType;
    HString subType;
    HString extension;  // as written in the name, only when it was found in the table
    int32_t nameSet = 0;

    void Clear();
    // Unknown or missing extensions give application/octet-stream; an empty name nothing.
    void SetFromFileName(const char* fileName);
    bool IsValid() const { return nameSet != 0 && !mainType.IsEmpty() && !subType.IsEmpty(); }
};

class HMIMEFile : public HObject {
public:
    void SetProperty(const char* name, const char* text) override;
    void SetProperty(const char* name, const HValue& value) override;
    const HValue& GetProperty(const char* name) override;

    const MimeType& GetType() const { return m_type; }

private:
    void SetFileNameProperty(const HValue& value) { m_type.SetFromFileName(value.AsString()); }
    const HValue& TypeProperty();
    const HValue& MainTypeProperty() { return m_answer(m_type.mainType.GetText()); }
    const HValue& SubTypeProperty() { return m_answer(m_type.subType.GetText()); }
    // The extension is empty when it was not found; the empty text is still an answer.
    const HValue& ExtProperty() { return m_answer(m_type.extension.GetText()); }

    MimeType m_type;
    HAnswer m_answer;
};
