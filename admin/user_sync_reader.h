// The reader of the groupware's user and group lists: parses a sync document with the XML builder
// and turns it into records. It changes nothing in the system; the sync applies the records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "admin/xml_parser.h"
#include "tktools/cfxcoll.h"
#include "tktools/cfxstring.h"

// One user of the users document. The password is read and not used.
struct HDBSyncUserRecord {
    HString m_foreignKey;
    HString m_name;
    HString m_password;
    HString m_mail;
    HValueList m_groupKeys;  // string values, in document order
};

// One group of the groups document.
struct HDBSyncGroupRecord {
    HString m_foreignKey;
    HString m_name;
};

// Lives for one sync; owns its builder, its current document and the records read.
class HDBUserSyncReader {
public:
    HDBUserSyncReader() = default;
    HDBUserSyncReader(const HDBUserSyncReader&) = delete;
    HDBUserSyncReader& operator=(const HDBUserSyncReader&) = delete;
    ~HDBUserSyncReader();

    // Makes the text the current document (none for an empty text), releasing the one before.
    // Raises XMLParserException when it does not parse, leaving no current document.
    void ParseText(const char* text, int32_t length);

    // Reads the current document as the users list: 0 when it has no root element named "users"
    // (without case), else 1 with every "user" appended to the records. A record without
    // foreign key or name, or whose key, name or mail is not clean Shift_JIS, raises
    // kUserSyncRecordInvalid, and no record of this document is kept.
    int32_t ReadUsers();
    // The same for the groups list: root "groups", records "group".
    int32_t ReadGroups();

    const std::vector<std::unique_ptr<HDBSyncUserRecord>>& Users() const { return m_users; }
    const std::vector<std::unique_ptr<HDBSyncGroupRecord>>& Groups() const { return m_groups; }
    bool UsersRead() const { return m_usersRead; }
    bool GroupsRead() const { return m_groupsRead; }

    // The first text child whose value, trimmed of ASCII white space, is not empty, trimmed;
    // "" when there is none or the node is null.
    static HString GetElementText(const Node* element);
    // The first child element of that name, ASCII letters without case; null when none.
    static const Node* FindChildElement(const Node* parent, const char* name);

private:
    // The document's first child element when its name is rootName; null otherwise.
    const Node* Root(const char* rootName) const;
    void ReleaseDocument();

    DocumentBuilder* m_builder = nullptr;
    Document* m_document = nullptr;
    std::vector<std::unique_ptr<HDBSyncUserRecord>> m_users;
    std::vector<std::unique_ptr<HDBSyncGroupRecord>> m_groups;
    bool m_usersRead = false;
    bool m_groupsRead = false;
};
