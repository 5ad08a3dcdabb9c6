// A search-condition factory for tests of the library model's row sets and bulk operations: a
// record matches when a text occurs in one of its information columns, so the model's walks can
// be tested without the query library's field-by-field rules.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/search_condition.h"
#include "objstore/object.h"
#include "objstore/record.h"
#include "tktools/char_class.h"
#include "tktools/cfxcoll.h"
#include "tktools/cfxstring.h"

// A record matches when one of the texts occurs (any = 1) or every text occurs (any = 0).
class HTextConditionDouble : public HDBSearchCondition {
public:
    HTextConditionDouble(std::vector<HString> texts, int32_t any) : m_texts(std::move(texts)), m_any(any) {}
    int32_t Match(HObject* record) override {
        if (record == nullptr) return 0;
        for (const HString& text : m_texts) {
            bool held = Holds(record, text);
            if (m_any && held) return 1;
            if (!m_any && !held) return 0;
        }
        return m_any ? 0 : 1;
    }

private:
    static bool Holds(HObject* record, const HString& text) {
        for (const char* name : {"RNumber", "CTime", "Creater", "MTime", "Modifier"}) {
            const HValue& value = record->GetProperty(name);
            if (!value.IsEmpty() && StrFindNoCase(value.AsString(), text.GetText(), -1, text.GetLength()) >= 0) return true;
        }
        return false;
    }
    std::vector<HString> m_texts;
    int32_t m_any;
};

class HTextConditionFactoryDouble : public HDBConditionFactory {
public:
    HDBSearchCondition* CreateFromText(int32_t, const char* text, int32_t) override {
        if (text == nullptr || *text == '\0') return nullptr;
        return Own(std::make_unique<HTextConditionDouble>(std::vector<HString>{HString(text)}, 1));
    }
    HDBSearchCondition* CreateFromTexts(int32_t, const HStringList& texts, int32_t) override {
        if (texts.IsEmpty()) return nullptr;
        std::vector<HString> all;
        for (auto* p = texts.GetHeadPosition(); p; p = p->next) all.push_back(p->data);
        return Own(std::make_unique<HTextConditionDouble>(std::move(all), 0));
    }
    HDBSearchCondition* CreateFromQuery(int32_t, HObject*, int32_t) override { return nullptr; }
    void Release(HDBSearchCondition* condition) override {
        for (auto it = m_owned.begin(); it != m_owned.end(); ++it)
            if (it->get() == condition) {
                m_owned.erase(it);
                return;
            }
    }
    int32_t GetOwnedCount() const { return static_cast<int32_t>(m_owned.size()); }
    int32_t GetBuiltCount() const { return m_built; }

private:
    HDBSearchCondition* Own(std::unique_ptr<HDBSearchCondition> condition) {
        m_owned.push_back(std::move(condition));
        ++m_built;
        return m_owned.back().get();
    }
    std::vector<std::unique_ptr<HDBSearchCondition>> m_owned;
    int32_t m_built = 0;
};

// Conditions that pick the records whose value of one field begins with the search text, or that
// holds every word of a search split into words; a stored query searches for its "Text", and one
// with "Broken" set builds nothing.
class HPrefixConditionDouble : public HDBSearchCondition {
public:
    HPrefixConditionDouble(int32_t fid, std::string text) : m_fid(fid), m_text(std::move(text)) {}
    int32_t Match(HObject* record) override {
        return std::string(AsRecord(record)->GetValue(m_fid).AsString()).starts_with(m_text);
    }

private:
    int32_t m_fid;
    std::string m_text;
};

class HWordsConditionDouble : public HDBSearchCondition {
public:
    HWordsConditionDouble(int32_t fid, std::vector<std::string> words) : m_fid(fid), m_words(std::move(words)) {}
    int32_t Match(HObject* record) override {
        const std::string value = AsRecord(record)->GetValue(m_fid).AsString();
        for (const std::string& word : m_words)
            if (value.find(word) == std::string::npos) return 0;
        return 1;
    }

private:
    int32_t m_fid;
    std::vector<std::string> m_words;
};

class HPrefixConditionFactoryDouble : public HDBConditionFactory {
public:
    HDBSearchCondition* CreateFromText(int32_t, const char* text, int32_t access) override {
        if (expectedAccess >= 0) {
            EXPECT_EQ(access, expectedAccess) << "the field rights are honoured";
        }
        return owned.emplace_back(std::make_unique<HPrefixConditionDouble>(fid, text)).get();
    }
    HDBSearchCondition* CreateFromTexts(int32_t, const HStringList& texts, int32_t) override {
        std::vector<std::string> words;
        for (auto* p = texts.GetHeadPosition(); p; p = p->next) words.emplace_back(p->data.GetText());
        return owned.emplace_back(std::make_unique<HWordsConditionDouble>(fid, std::move(words))).get();
    }
    HDBSearchCondition* CreateFromQuery(int32_t library, HObject* query, int32_t access) override {
        if (query->GetProperty("Broken").AsInt() != 0) return nullptr;
        return CreateFromText(library, query->GetProperty("Text").AsString(), access);
    }
    void Release(HDBSearchCondition* condition) override {
        std::erase_if(owned, [&](const auto& c) { return c.get() == condition; });
    }

    int32_t fid = 0;
    int32_t expectedAccess = -1;  // -1: any
    std::vector<std::unique_ptr<HDBSearchCondition>> owned;
};
