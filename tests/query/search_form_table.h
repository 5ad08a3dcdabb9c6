// A search form backed by a table, for the stored queries, the drafts and the factory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/search_form.h"

struct FormItem {
    std::string fid;
    std::string value;
    std::string expr;
    int32_t login = 0;
    int32_t daySpanValue = 1;
    std::string daySpanExpr;
};

struct FormGroup {
    int32_t orFlag = 0;
    std::vector<FormItem> items;
};

class HTableSearchForm : public HDBSearchConditionParameter {
public:
    HTableSearchForm(std::vector<FormGroup> groups) : m_groups(std::move(groups)), m_level(static_cast<int32_t>(m_groups.size())) {}
    // A level other than the number of groups the table holds (groups beyond it read empty).
    void SetLevel(int32_t level) { m_level = level; }
    // A count other than the group's items, as a forged form claims (the rest read empty).
    void SetCount(int32_t group, int32_t count) { m_counts[group] = count; }

    int32_t GetLevel() override { return m_level; }
    int32_t GetOR(int32_t group) override { return Group(group) ? Group(group)->orFlag : 0; }
    int32_t GetCC(int32_t group) override {
        if (auto claimed = m_counts.find(group); claimed != m_counts.end()) return claimed->second;
        return Group(group) ? static_cast<int32_t>(Group(group)->items.size()) : 0;
    }
    const char* GetFID(int32_t group, int32_t i) override { return Item(group, i) ? Item(group, i)->fid.c_str() : ""; }
    const char* GetValue(int32_t group, int32_t i) override { return Item(group, i) ? Item(group, i)->value.c_str() : ""; }
    const char* GetExpr(int32_t group, int32_t i) override { return Item(group, i) ? Item(group, i)->expr.c_str() : ""; }
    int32_t GetLogin(int32_t group, int32_t i) override { return Item(group, i) ? Item(group, i)->login : 0; }
    int32_t GetDaySpanValue(int32_t group, int32_t i) override { return Item(group, i) ? Item(group, i)->daySpanValue : 0; }
    const char* GetDaySpanExpr(int32_t group, int32_t i) override {
        return Item(group, i) ? Item(group, i)->daySpanExpr.c_str() : "";
    }

private:
    FormGroup* Group(int32_t group) {
        if (group < 1 || group > static_cast<int32_t>(m_groups.size())) return nullptr;
        return &m_groups[static_cast<size_t>(group - 1)];
    }
    FormItem* Item(int32_t group, int32_t i) {
        FormGroup* g = Group(group);
        if (g == nullptr || i < 0 || i >= static_cast<int32_t>(g->items.size())) return nullptr;
        return &g->items[static_cast<size_t>(i)];
    }

    std::vector<FormGroup> m_groups;
    int32_t m_level;
    std::map<int32_t, int32_t> m_counts;
};
