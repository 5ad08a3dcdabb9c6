// Running a totaling: the result tree of group nodes (one level per grouping field) and the
// sparse cross-table cells, filled page by page from the library's records and sorted as the
// page asks. The tree keeps values only (never pointers into records), because the library's
// store is released between pages.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/library_iterator.h"
#include "model/system_users.h"
#include "objstore/dispatch.h"
#include "query/totalings.h"
#include "tktools/collection.h"
#include "tktools/value.h"

class HDBTotalingTree;
class HDBTotalingCrossTable;
class HDBTotalingHTreeNode;

// What one node or cell accumulates.
struct HDBTotalingCell {
    int32_t count = 0;  // records counted in
    int32_t empty = 0;  // of them with an empty value (not for Count)
    bool hasValue = false;
    double value = 0;
    void Add(TotalingType type, const HValue& value, int32_t decimals);
    // The result (Ave: the mean of the non-empty values, 0 when there are none); false when the
    // cell has no value.
    bool Result(TotalingType type, double& out) const;
    // "" without a result; Count "%d"; Ave with decimals + 1; the others with the decimals.
    HString Text(TotalingType type, int32_t decimals) const;
};

// Every node of the tree, the cross table and its columns.
class HDBBaseTotalingTreeNode : public HDBObjectCreator, public HCollection, public HIterator {
public:
    HDBBaseTotalingTreeNode() = default;
    HDBBaseTotalingTreeNode(const HDBBaseTotalingTreeNode&) = delete;
    HDBBaseTotalingTreeNode& operator=(const HDBBaseTotalingTreeNode&) = delete;

    void* QueryKind(int32_t kind) override;
    // "FID", "Type", "Value", "MaxChildValue"; group and column nodes add "FieldValue" and
    // "CrossTabIndex".
    const HValue& GetProperty(const char* name) override;
    int32_t GetCount() override { return static_cast<int32_t>(m_children.size()); }
    bool IsEmpty() override { return m_children.empty(); }
    // The children in their present order.
    HIterator* GetIterator() override;
    bool HasMore() override { return m_cursor < m_children.size(); }
    HObject* Next() override;

    // Accumulates the record's value here and passes the record on to the child of its key at
    // the next level (made when new; the node's limit error when there are too many).
    virtual void AddValue(HObject* record, const HValue& value, HDBTotalingHTreeNode*& column);

    // Sorting of the children and of theirs, done again only when the settings change.
    // By key: direction 0 larger keys first. By value: direction 0 ascending with empty results
    // first, else descending with empty results last.
    void SortByKey(int32_t direction);
    void SortByValue(int32_t direction);
    // Keys: both empty equal; numbers numerically; else HValue::Compare.
    static int32_t CompareKeys(const HValue& a, const HValue& b);

    const HValue& GetKey() const { return m_key; }
    const HDBTotalingCell& GetCell() const { return m_cell; }
    HDBBaseTotalingTreeNode* GetChild(size_t i) const { return m_children[i].get(); }
    HString GetValueText();
    double GetMaxChildValue();

    virtual HDBTotalingTree& Tree() = 0;
    virtual HValue GetNextLevelKey() = 0;
    virtual int32_t GetNextLevelDateFormat() = 0;
    virtual std::unique_ptr<HDBBaseTotalingTreeNode> CreateChild(const HValue& key) = 0;
    virtual int32_t GetChildLimit() { return 1000; }
    virtual HErrorCode GetLimitError() { return HErrorCode::kTotalingGroupLimit; }
    // Group and column nodes answer "FieldValue" and "CrossTabIndex".
    virtual bool IsGroupNode() { return false; }
    // The row (group node) or column (column node) index; -1 for others and without a cross
    // table.
    virtual int32_t GetCrossTabIndex() { return -1; }

protected:
    HDBBaseTotalingTreeNode* FindOrAddChild(HObject* record);
    const HValue& FidProperty();
    const HValue& TypeProperty();
    const HValue& ValueProperty();
    const HValue& MaxChildValueProperty();
    const HValue& FieldValueProperty();
    const HValue& CrossTabIndexProperty();

    HValue m_key;
    HDBTotalingCell m_cell;
    std::vector<std::unique_ptr<HDBBaseTotalingTreeNode>> m_children;
    size_t m_cursor = 0;
    // A new node counts as sorted by key, ascending.
    bool m_sortedByValue = false;
    int32_t m_sortDirection = 1;
    bool m_maxComputed = false;
    double m_maxChild = 0;
    HAnswer m_answer;
};

// A group node of level 1-3.
class HDBTotalingTreeNode : public HDBBaseTotalingTreeNode {
public:
    HDBTotalingTreeNode(HDBTotalingTree& tree, int32_t level, const HValue& key, int32_t row);
    void AddValue(HObject* record, const HValue& value, HDBTotalingHTreeNode*& column) override;
    HDBTotalingTree& Tree() override { return m_tree; }
    HValue GetNextLevelKey() override;
    int32_t GetNextLevelDateFormat() override;
    std::unique_ptr<HDBBaseTotalingTreeNode> CreateChild(const HValue& key) override;
    bool IsGroupNode() override { return true; }
    int32_t GetCrossTabIndex() override { return m_index; }

protected:
    HDBTotalingTree& m_tree;
    int32_t m_level;
    int32_t m_index;
};

// A column of the cross table: one value of the cross field.
class HDBTotalingHTreeNode : public HDBTotalingTreeNode {
public:
    HDBTotalingHTreeNode(HDBTotalingTree& tree, const HValue& key, int32_t column)
        : HDBTotalingTreeNode(tree, 1, key, column) {}
    void AddValue(HObject* record, const HValue& value, HDBTotalingHTreeNode*& column) override;
    HValue GetNextLevelKey() override { return HValue(); }
    int32_t GetNextLevelDateFormat() override { return kNoDateFormat; }
    HErrorCode GetLimitError() override { return HErrorCode::kCrossTableColumnLimit; }
};

// The column side: its columns are its children; the cells are kept only where records fell.
class HDBTotalingCrossTable : public HDBBaseTotalingTreeNode {
public:
    HDBTotalingCrossTable(HDBTotalingTree& tree, const HValue& key, int32_t dateFormat)
        : m_tree(tree), m_crossKey(key), m_dateFormat(dateFormat) {}
    // "GetSubFieldID"(1), "GetSubDateFormat"(1), "GetValue"(column, row), "GetCount"(column, row).
    const HValue& Call(const char* name, HArgs& args) override;
    HDBTotalingTree& Tree() override { return m_tree; }
    HValue GetNextLevelKey() override { return m_crossKey; }
    int32_t GetNextLevelDateFormat() override { return m_dateFormat; }
    std::unique_ptr<HDBBaseTotalingTreeNode> CreateChild(const HValue& key) override;
    int32_t GetChildLimit() override { return 100; }
    HErrorCode GetLimitError() override { return HErrorCode::kCrossTableColumnLimit; }

    int32_t NewRow() { return m_rows++; }
    void AddToCell(int32_t column, int32_t row, const HValue& value);
    // The cell; null where no record fell.
    const HDBTotalingCell* FindCell(int32_t column, int32_t row) const;
    size_t GetFilledCellCount() const { return m_cells.size(); }

private:
    const HValue& SubFieldMethod(HArgs& args);
    const HValue& SubDateFormatMethod(HArgs& args);
    const HValue& ValueMethod(HArgs& args);
    const HValue& CountMethod(HArgs& args);
    static int64_t CellKey(int32_t column, int32_t row) {
        return (static_cast<int64_t>(row) << 32) | static_cast<uint32_t>(column);
    }

    HDBTotalingTree& m_tree;
    HValue m_crossKey;
    int32_t m_dateFormat;
    int32_t m_rows = 0;
    std::unordered_map<int64_t, HDBTotalingCell> m_cells;
};

// The root: the totaling's settings and the whole result.
class HDBTotalingTree : public HDBBaseTotalingTreeNode {
public:
    // A new tree kept in the request's created-object list.
    static HDBTotalingTree* Create(int32_t valueFid, TotalingType type, bool crossTable);
    HDBTotalingTree(int32_t valueFid, TotalingType type, bool crossTable);

    // "GetSubFieldID"(level), "GetSubDateFormat"(level), "GetCrossTable"().
    const HValue& Call(const char* name, HArgs& args) override;
    HDBTotalingTree& Tree() override { return *this; }
    HValue GetNextLevelKey() override { return m_levelKeys[0]; }
    int32_t GetNextLevelDateFormat() override { return m_levelFormats[0]; }
    std::unique_ptr<HDBBaseTotalingTreeNode> CreateChild(const HValue& key) override;

    // Level 1-3 (kInvalidArgument outside): its grouping key and date format code.
    void SetLevel(int32_t level, const HValue& key, int32_t dateFormat);
    HValue GetLevelKey(int32_t level) const;
    int32_t GetLevelDateFormat(int32_t level) const;
    void SetCrossTable(const HValue& key, int32_t dateFormat);
    // The cross table; kInvalidArgument (101) when there is none.
    HDBTotalingCrossTable& GetCrossTable();
    bool HasCrossTable() const { return m_cross != nullptr; }
    int32_t GetValueFieldID() const { return m_valueFid; }
    TotalingType GetTotalingType() const { return m_type; }
    int32_t GetDecimals() const { return m_decimals; }
    void SetDecimals(int32_t decimals) { m_decimals = decimals; }
    bool IsCrossTableTotaling() const { return m_crossFlag; }
    HDBPresentUserNames& UserNames() { return m_userNames; }

private:
    const HValue& SubFieldMethod(HArgs& args);
    const HValue& SubDateFormatMethod(HArgs& args);
    const HValue& CrossTableMethod(HArgs& args);

    int32_t m_valueFid;
    TotalingType m_type;
    int32_t m_decimals = 0;
    HValue m_levelKeys[3];
    int32_t m_levelFormats[3] = {kNoDateFormat, kNoDateFormat, kNoDateFormat};
    bool m_crossFlag;
    std::unique_ptr<HDBTotalingCrossTable> m_cross;
    HDBPresentUserNames m_userNames;
};

// The record's value of the field for totaling: its own value; for a Relation field the related
// record's value of the related field when that field exists and the user may read it, else the
// empty value. inner holds the field (null: the record's own content root).
HValue ReadTotalingFieldValue(HObject* inner, HObject* record, int32_t fid);
// The group key of the record at a level: "Creator" its "Creater", "Modifier", "CTime",
// "MTime" those properties, a field id ReadTotalingFieldValue. With users, a user's name (the
// creator, the modifier, a User field's value) is the user's present name.
HValue ReadTotalingGroupKey(HObject* inner, HObject* record, const HValue& levelKey,
                            HDBPresentUserNames* users = nullptr);
// The key moved to the start of its year (0), month (1) or day (2); date-times and timestamps
// become date-times, dates stay dates; other formats and other values unchanged.
HValue GroupDateKey(const HValue& key, int32_t dateFormat);

// Runs the totaling over the records that the draft key, else the query id, else the search
// text picks (none: every record), with the right (1 read, 2 write, 8 delete, 15 none), and
// sorts the tree ("s" any case: by key; else by value). Errors: 501 for a missing totalings
// list, totaling, "Queries" list, query or draft file; 101 for a draft key that names no draft
// file; 13848 for a field of the totaling that the user may not read; 13845 and 13849 at the
// group limits.
HDBTotalingTree* RunTotaling(int32_t library, int32_t totalingId, const char* draftKey, int32_t queryId,
                             const char* searchText, const char* sortName, int32_t sortDirection, int32_t right);
// One page of 1000 records from head (record number) and headId into the tree. 1 when another
// page follows (head and headId moved on, the library's store released), else 0.
int32_t FillTotalingPage(HDBTotalingTree& tree, int32_t library, int32_t& head, int32_t& headId, const char* draftKey,
                         int32_t queryId, const char* searchText, int32_t right);
