// The sync documents' reader: the users and groups lists as records.
#include "admin/user_sync_reader.h"

#include <new>

#include "tktools/char_class.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

namespace {

bool IsSyncWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// Keys, names and mail go into the users store, which holds Shift_JIS: a cut double-byte pair, a
// stray byte or a control byte would be stored as it came.
void CheckStoredText(const HString& text) {
    if (!IsCleanSjisText(text.GetText(), text.GetLength())) throw HServerException(HErrorCode::kUserSyncRecordInvalid);
}

bool IsNamed(const Node* node, const char* name) {
    return node->getNodeType() == Node::ELEMENT_NODE && StrCompareNoCaseLen(node->getNodeName(), name, -1) == 0;
}

}  // namespace

HDBUserSyncReader::~HDBUserSyncReader() {
    ReleaseDocument();
    ReleaseDocumentBuilder(m_builder);
}

void HDBUserSyncReader::ReleaseDocument() {
    if (m_document) m_builder->releaseDocument(m_document);
    m_document = nullptr;
}

void HDBUserSyncReader::ParseText(const char* text, int32_t length) {
    ReleaseDocument();
    if (!m_builder) {
        m_builder = CreateDocumentBuilder();
        if (!m_builder) throw std::bad_alloc();
    }
    m_document = m_builder->parseText(text, length);
}

HString HDBUserSyncReader::GetElementText(const Node* element) {
    if (!element) return HString();
    for (const Node* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != Node::TEXT_NODE) continue;
        auto* text = static_cast<const CharacterData*>(child);
        const char* data = text->getData();
        int32_t begin = 0;
        int32_t end = text->getLength();
        while (begin < end && IsSyncWhiteSpace(data[begin])) ++begin;
        while (end > begin && IsSyncWhiteSpace(data[end - 1])) --end;
        if (begin < end) return HString(data + begin, end - begin);
    }
    return HString();
}

const Node* HDBUserSyncReader::FindChildElement(const Node* parent, const char* name) {
    for (const Node* child = parent->getFirstChild(); child; child = child->getNextSibling())
        if (IsNamed(child, name)) return child;
    return nullptr;
}

const Node* HDBUserSyncReader::Root(const char* rootName) const {
    if (!m_document) return nullptr;
    const Node* root = m_document->getFirstChild();
    while (root && root->getNodeType() != Node::ELEMENT_NODE) root = root->getNextSibling();
    return root && IsNamed(root, rootName) ? root : nullptr;
}

int32_t HDBUserSyncReader::ReadUsers() {
    const Node* root = Root("users");
    if (!root) return 0;
    m_usersRead = true;
    std::vector<std::unique_ptr<HDBSyncUserRecord>> read;
    for (const Node* user = root->getFirstChild(); user; user = user->getNextSibling()) {
        if (!IsNamed(user, "user")) continue;
        auto record = std::make_unique<HDBSyncUserRecord>();
        record->m_foreignKey = GetElementText(FindChildElement(user, "foreign_key"));
        record->m_name = GetElementText(FindChildElement(user, "name"));
        record->m_password = GetElementText(FindChildElement(user, "password"));
        record->m_mail = GetElementText(FindChildElement(user, "email"));
        if (const Node* groups = FindChildElement(user, "groups")) {
            // Every child but text gives one key: an element its text, a comment an empty key.
            for (const Node* key = groups->getFirstChild(); key; key = key->getNextSibling()) {
                if (key->getNodeType() == Node::TEXT_NODE) continue;
                HValue value;
                value.SetString(GetElementText(key));
                record->m_groupKeys.AddTail(value);
            }
        }
        if (record->m_foreignKey.IsEmpty() || record->m_name.IsEmpty())
            throw HServerException(HErrorCode::kUserSyncRecordInvalid);
        CheckStoredText(record->m_foreignKey);
        CheckStoredText(record->m_name);
        CheckStoredText(record->m_mail);
        read.push_back(std::move(record));
    }
    for (auto& record : read) m_users.push_back(std::move(record));
    return 1;
}

int32_t HDBUserSyncReader::ReadGroups() {
    const Node* root = Root("groups");
    if (!root) return 0;
    m_groupsRead = true;
    std::vector<std::unique_ptr<HDBSyncGroupRecord>> read;
    for (const Node* group = root->getFirstChild(); group; group = group->getNextSibling()) {
        if (!IsNamed(group, "group")) continue;
        auto record = std::make_unique<HDBSyncGroupRecord>();
        record->m_foreignKey = GetElementText(FindChildElement(group, "foreign_key"));
        record->m_name = GetElementText(FindChildElement(group, "name"));
        if (record->m_foreignKey.IsEmpty() || record->m_name.IsEmpty())
            throw HServerException(HErrorCode::kUserSyncRecordInvalid);
        CheckStoredText(record->m_foreignKey);
        CheckStoredText(record->m_name);
        read.push_back(std::move(record));
    }
    for (auto& record : read) m_groups.push_back(std::move(record));
    return 1;
}
