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

namespace {

// Reads every item element of the root into a record with fill, then checks its key and name;
// the records go into list only when every one passed.
template <class Record, class Fill>
int32_t ReadRecords(const Node* root, const char* itemName, bool& readFlag, std::vector<std::unique_ptr<Record>>& list,
                    Fill&& fill) {
    if (!root) return 0;
    readFlag = true;
    std::vector<std::unique_ptr<Record>> read;
    for (const Node* item = root->getFirstChild(); item; item = item->getNextSibling()) {
        if (!IsNamed(item, itemName)) continue;
        auto record = std::make_unique<Record>();
        record->m_foreignKey = HDBUserSyncReader::GetElementText(HDBUserSyncReader::FindChildElement(item, "foreign_key"));
        record->m_name = HDBUserSyncReader::GetElementText(HDBUserSyncReader::FindChildElement(item, "name"));
        if (record->m_foreignKey.IsEmpty() || record->m_name.IsEmpty())
            throw HServerException(HErrorCode::kUserSyncRecordInvalid);
        CheckStoredText(record->m_foreignKey);
        CheckStoredText(record->m_name);
        fill(item, *record);
        read.push_back(std::move(record));
    }
    for (auto& record : read) list.push_back(std::move(record));
    return 1;
}

}  // namespace

int32_t HDBUserSyncReader::ReadUsers() {
    return ReadRecords(Root("users"), "user", m_usersRead, m_users, [](const Node* user, HDBSyncUserRecord& record) {
        record.m_password = GetElementText(FindChildElement(user, "password"));
        record.m_mail = GetElementText(FindChildElement(user, "email"));
        CheckStoredText(record.m_mail);
        if (const Node* groups = FindChildElement(user, "groups")) {
            // Every child but text gives one key: an element its text, a comment an empty key.
            for (const Node* key = groups->getFirstChild(); key; key = key->getNextSibling()) {
                if (key->getNodeType() == Node::TEXT_NODE) continue;
                HValue value;
                value.SetString(GetElementText(key));
                record.m_groupKeys.AddTail(value);
            }
        }
    });
}

int32_t HDBUserSyncReader::ReadGroups() {
    return ReadRecords(Root("groups"), "group", m_groupsRead, m_groups, [](const Node*, HDBSyncGroupRecord&) {});
}
