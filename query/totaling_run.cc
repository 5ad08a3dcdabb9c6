// The totaling run: accumulating records into the result tree, page by page, and its sorting
// and template answers.
#include "query/totaling_run.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/access.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_maps.h"
#include "model/relations.h"
#include "model/system_users.h"
#include "objstore/created_objects.h"
#include "objstore/record.h"
#include "query/stored_queries.h"
#include "tktools/args.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

// ---- Cells

void HDBTotalingCell::Add(TotalingType type, const HValue& given, int32_t decimals) {
    // Counted before the value is looked at, so records with an empty value are included. For
    // kCount that is the whole result: three records, one of them with an empty field, give 3.
    ++count;
    if (type == TotalingType::kCount) {
        value += 1;
        hasValue = true;
        return;
    }
    // Empty values are tallied apart so that Result can leave them out of an average's divisor.
    // They do not set hasValue, so a cell that met nothing else has no result.
    if (given.IsEmpty()) {
        ++empty;
        return;
    }
    const double x = given.AsDouble();
    switch (type) {
        case TotalingType::kMax:
            // The first value is taken without a comparison. Otherwise the cell's starting value
            // would compete, and a maximum over -5 and -3 could come out above -3.
            if (!hasValue || x > value) value = x;
            break;
        case TotalingType::kMin:
            if (!hasValue || x < value) value = x;
            break;
        // Sums and averages round each value before adding it, so a total agrees with the rounded
        // figures: at 2 decimals, 1.004 and 1.004 add up to 2.00, while rounding the sum would
        // give 2.01.
        default: value += RoundToDecimals(x, decimals, false); break;
    }
    hasValue = true;
}

bool HDBTotalingCell::Result(TotalingType type, double& out) const {
    if (!hasValue) return false;
    if (type != TotalingType::kAve) {
        out = value;
        return true;
    }
    // For the values 10, empty and 20, count is 3 and empty is 1, so the average is 30 / 2 = 15.
    const int32_t counted = count - empty;
    out = counted != 0 ? value / counted : 0;
    return true;
}

// A cell without a result gives an empty text, not "0". An average is shown with one decimal more
// than the field has: 15 at 0 decimals becomes "15.0".
HString HDBTotalingCell::Text(TotalingType type, int32_t decimals) const {
    HString text;
    double result = 0;
    if (!Result(type, result)) return text;
    if (type == TotalingType::kCount)
        text.Format("%d", static_cast<int32_t>(result));
    else
        text.Format("%.*f", type == TotalingType::kAve ? decimals + 1 : decimals, result);
    return text;
}

// ---- Keys

namespace {

bool IsNumber(const HValue& v) { return v.GetType() == kValueLong || v.GetType() == kValueDouble; }

HValue MidnightOf(int32_t year, int32_t month, int32_t day) {
    HValue v;
    v.SetDateTime(HDateTime{HDate{static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day)},
                            HTime{0, 0, 0, 0}});
    return v;
}

}  // namespace

// Cuts a date down to the first day of its period, so that dates of one period compare equal and
// share a group. Format 0 keeps the year, 1 the month and 2 the day: 17 May 2024 14:30 becomes 1
// January, 1 May or 17 May 2024, at midnight. Another format leaves the key as it is.
HValue GroupDateKey(const HValue& key, int32_t dateFormat) {
    if (dateFormat < 0 || dateFormat > 2) return key;
    if (key.GetType() == kValueDateTime || key.GetType() == kValueTimeStamp) {
        const HDate date = key.AsDateTime().date;
        // A value without a set date has no period to cut to and stays its own key.
        if (!date.IsSet()) return key;
        return MidnightOf(date.year, dateFormat == 0 ? 1 : date.month, dateFormat == 2 ? date.day : 1);
    }
    // A plain date has no time to drop, so format 2 needs no work and falls through to the
    // unchanged return.
    if (key.GetType() == kValueDate && dateFormat < 2) {
        HDate date = key.AsDate();
        if (!date.IsSet()) return key;
        if (dateFormat == 0) date.month = 1;
        date.day = 1;
        HValue v;
        v.SetDate(date);
        return v;
    }
    return key;
}

HValue ReadTotalingFieldValue(HObject* inner, HObject* record, int32_t fid) {
    HRecord* values = AsRecord(record);
    if (values == nullptr) return HValue();
    // A Relation field keeps no value of its own: only an empty one needs the field looked up.
    const HValue& own = values->GetValue(fid);
    if (!own.IsEmpty()) return own;
    // The content root is looked up here and not on entry, since a field with a value of its own
    // has already returned.
    if (inner == nullptr) inner = GetOwningInner(record);
    HDBField* field = inner != nullptr ? GetFieldById(inner, fid) : nullptr;
    if (field == nullptr || field->GetType() != FieldType::kRelation) return HValue();
    auto* relation = dynamic_cast<HDBFieldRelation*>(field->GetLookupRelation());
    HObject* relatedInner = relation != nullptr ? relation->GetRelatedInner() : nullptr;
    // "RFID" is the identifier of the source field inside the related library, so it is looked up
    // in that library's root and not in this one.
    HDBField* source = relatedInner != nullptr ? GetFieldById(relatedInner, field->GetProperty("RFID").AsInt()) : nullptr;
    // A source field that is missing or not readable counts as an empty value instead of stopping
    // the run.
    if (source == nullptr || !source->IsReadable()) return HValue();
    HRecord* related = AsRecord(GetRelatedRecord(inner, *relation, record));
    return related != nullptr ? related->GetValue(static_cast<int32_t>(source->GetID())) : HValue();
}

// A string level key can name one of four record items; other keys are field identifiers. With
// users given, user values are turned into their presented form before grouping, so groups form on
// what is shown. Without users the stored value is returned.
HValue ReadTotalingGroupKey(HObject* inner, HObject* record, const HValue& levelKey, HDBPresentUserNames* users) {
    if (levelKey.GetType() == kValueString) {
        const char* name = levelKey.GetString();
        // The item is called "Creator" in a totaling, but the record keeps it under "Creater",
        // with the user's identifier in "UID".
        if (IsName(name, "Creator"))
            return users != nullptr ? users->Present(record->GetProperty("Creater"), record->GetProperty("UID").AsInt())
                                    : record->GetProperty("Creater");
        if (IsName(name, "Modifier"))
            return users != nullptr ? users->Present(record->GetProperty("Modifier"), record->GetProperty("MID").AsInt())
                                    : record->GetProperty("Modifier");
        for (const char* info : {"CTime", "MTime"})
            if (IsName(name, info)) return record->GetProperty(info);
    }
    HValue value = ReadTotalingFieldValue(inner, record, levelKey.AsInt());
    if (users == nullptr || value.GetType() != kValueString) return value;
    if (inner == nullptr) inner = GetOwningInner(record);
    HDBField* field = inner != nullptr ? GetFieldById(inner, levelKey.AsInt()) : nullptr;
    // For a User field the key is the presented name. There is no separate identifier to pass
    // along, hence the 0.
    return field != nullptr && field->GetType() == FieldType::kUser ? users->Present(value, 0) : value;
}

// The one order used for finding a child and for sorting by key; both must agree, or a key could
// get two groups. Longs and doubles compare as numbers, so 1 and 1.0 fall into the same group.
int32_t HDBBaseTotalingTreeNode::CompareKeys(const HValue& a, const HValue& b) {
    if (a.IsEmpty() && b.IsEmpty()) return 0;
    if (IsNumber(a) && IsNumber(b)) {
        const double x = a.AsDouble(), y = b.AsDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.Compare(b);
}

// ---- The base node

void* HDBBaseTotalingTreeNode::QueryKind(int32_t kind) {
    // The cast selects the HCollection base before the pointer turns into void*, where its type is
    // lost.
    return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr;
}

const HValue& HDBBaseTotalingTreeNode::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBBaseTotalingTreeNode> kRows[] = {
        {"FID", &HDBBaseTotalingTreeNode::FidProperty},
        {"Type", &HDBBaseTotalingTreeNode::TypeProperty},
        {"Value", &HDBBaseTotalingTreeNode::ValueProperty},
        {"MaxChildValue", &HDBBaseTotalingTreeNode::MaxChildValueProperty},
        {"FieldValue", &HDBBaseTotalingTreeNode::FieldValueProperty},
        {"CrossTabIndex", &HDBBaseTotalingTreeNode::CrossTabIndexProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HValue::Empty();
}

const HValue& HDBBaseTotalingTreeNode::FidProperty() { return m_answer(Tree().GetValueFieldID()); }
const HValue& HDBBaseTotalingTreeNode::TypeProperty() {
    return m_answer(static_cast<int32_t>(Tree().GetTotalingType()));
}
const HValue& HDBBaseTotalingTreeNode::ValueProperty() { return m_answer(GetValueText().GetText()); }
const HValue& HDBBaseTotalingTreeNode::MaxChildValueProperty() {
    // The answer is a reference to a value held in this node and overwritten by later answers, so
    // it must be used before the node is asked again.
    m_answer.Value().SetDouble(GetMaxChildValue());
    return m_answer.Value();
}
const HValue& HDBBaseTotalingTreeNode::FieldValueProperty() {
    return IsGroupNode() ? m_answer(m_key) : HValue::Empty();
}
const HValue& HDBBaseTotalingTreeNode::CrossTabIndexProperty() {
    // Nodes made without a cross table carry the index -1, which a template sees as an empty
    // value.
    return GetCrossTabIndex() < 0 ? HValue::Empty() : m_answer(GetCrossTabIndex());
}

HString HDBBaseTotalingTreeNode::GetValueText() {
    return m_cell.Text(Tree().GetTotalingType(), Tree().GetDecimals());
}

// The node is its own iterator with one cursor. A nested walk over the same node would disturb the
// outer one, while walking its children is fine.
HIterator* HDBBaseTotalingTreeNode::GetIterator() {
    m_cursor = 0;
    return this;
}

HObject* HDBBaseTotalingTreeNode::Next() {
    // Walking past the end raises, unlike a draft group's walk, which returns null; test HasMore
    // first.
    if (!HasMore()) throw HServerException(HErrorCode::kObjectMissing);
    return m_children[m_cursor++].get();
}

// Adds the value to this node's total, then passes the record down to the child for its key, so a
// record counts once at each level on its path. The column reference travels along to reach the
// cross table's cells.
void HDBBaseTotalingTreeNode::AddValue(HObject* record, const HValue& value, HDBTotalingHTreeNode*& column) {
    m_cell.Add(Tree().GetTotalingType(), value, Tree().GetDecimals());
    // An empty key for the next level ends the descent. A gap between levels would therefore cut
    // off those below it, which is why RunTotaling numbers the used levels without gaps.
    if (GetNextLevelKey().IsEmpty()) return;
    FindOrAddChild(record)->AddValue(record, value, column);
}

// Relies on the children being in ascending key order. SortByValue and a descending SortByKey
// break that order, so sorting has to wait until the last record is in.
HDBBaseTotalingTreeNode* HDBBaseTotalingTreeNode::FindOrAddChild(HObject* record) {
    const HValue key = GroupDateKey(ReadTotalingGroupKey(nullptr, record, GetNextLevelKey(), &Tree().UserNames()),
                                    GetNextLevelDateFormat());
    // Children stay in key order while they are added, so the key is found by halving.
    auto at = std::partition_point(m_children.begin(), m_children.end(),
                                   [&](const auto& child) { return CompareKeys(child->m_key, key) < 0; });
    if (at != m_children.end() && CompareKeys((*at)->m_key, key) == 0) return at->get();
    // The limit is tested before the child is made, so a refused key uses up no row of the cross
    // table. It applies to this node's own children, not to the whole tree.
    if (GetCount() >= GetChildLimit()) throw HServerException(GetLimitError());
    m_maxComputed = false;
    return m_children.insert(at, CreateChild(key))->get();
}

// Looks at direct children and keeps the answer for later calls, so it is meant to be asked once
// the records are in. Children without a result are passed over; if none has one, the answer is 0.
double HDBBaseTotalingTreeNode::GetMaxChildValue() {
    if (m_maxComputed) return m_maxChild;
    m_maxComputed = true;
    m_maxChild = 0;
    bool found = false;
    const TotalingType type = Tree().GetTotalingType();
    for (const auto& child : m_children) {
        double result = 0;
        if (!child->m_cell.Result(type, result)) continue;
        // The first result replaces the starting 0 whatever its sign, so children with -4 and -2
        // give -2 and not 0.
        if (!found || result > m_maxChild) m_maxChild = result;
        found = true;
    }
    return m_maxChild;
}

// 0 sorts keys descending and any other number ascending; SortByValue reads its direction the
// other way round. The early return also skips the levels below, since they were sorted along with
// this one.
void HDBBaseTotalingTreeNode::SortByKey(int32_t direction) {
    const int32_t wanted = direction == 0 ? 0 : 1;
    if (!m_sortedByValue && m_sortDirection == wanted) return;
    std::stable_sort(m_children.begin(), m_children.end(), [&](const auto& a, const auto& b) {
        const int32_t c = CompareKeys(a->m_key, b->m_key);
        return wanted == 0 ? c > 0 : c < 0;
    });
    for (auto& child : m_children) child->SortByKey(direction);
    m_sortedByValue = false;
    m_sortDirection = wanted;
}

// 0 sorts results ascending and any other number descending: 5, empty and 9 become empty, 5, 9
// with 0 and 9, 5, empty with 1.
void HDBBaseTotalingTreeNode::SortByValue(int32_t direction) {
    const int32_t wanted = direction == 0 ? 0 : 1;
    if (m_sortedByValue && m_sortDirection == wanted) return;
    const TotalingType type = Tree().GetTotalingType();
    // Empty results count below every value: first ascending, last descending.
    auto compare = [&](const HDBBaseTotalingTreeNode& a, const HDBBaseTotalingTreeNode& b) {
        double x = 0, y = 0;
        const bool hx = a.m_cell.Result(type, x), hy = b.m_cell.Result(type, y);
        // Two children without a result count as equal. An order must treat them the same both
        // ways round, and the stable sort then keeps them as they stood.
        if (!hx || !hy) return hx == hy ? 0 : (hx ? 1 : -1);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    // Stable, so children with equal results keep their earlier order, which is key order when the
    // tree has just been filled.
    std::stable_sort(m_children.begin(), m_children.end(), [&](const auto& a, const auto& b) {
        const int32_t c = compare(*a, *b);
        return wanted == 0 ? c < 0 : c > 0;
    });
    for (auto& child : m_children) child->SortByValue(direction);
    m_sortedByValue = true;
    m_sortDirection = wanted;
}

// ---- Group and column nodes

HDBTotalingTreeNode::HDBTotalingTreeNode(HDBTotalingTree& tree, int32_t level, const HValue& key, int32_t row)
    : m_tree(tree), m_level(level), m_index(row) {
    m_key = key;
}

// Level 3 is the deepest. The empty key returned there is what stops AddValue from descending
// further.
HValue HDBTotalingTreeNode::GetNextLevelKey() { return m_level < 3 ? m_tree.GetLevelKey(m_level + 1) : HValue(); }
int32_t HDBTotalingTreeNode::GetNextLevelDateFormat() {
    return m_level < 3 ? m_tree.GetLevelDateFormat(m_level + 1) : kNoDateFormat;
}

std::unique_ptr<HDBBaseTotalingTreeNode> HDBTotalingTreeNode::CreateChild(const HValue& key) {
    // The row is fixed when the group is made and stays with the node. Sorting moves nodes but not
    // their row, so the cells are still found afterwards.
    const int32_t row = m_tree.HasCrossTable() ? m_tree.GetCrossTable().NewRow() : -1;
    return std::make_unique<HDBTotalingTreeNode>(m_tree, m_level + 1, key, row);
}

void HDBTotalingTreeNode::AddValue(HObject* record, const HValue& value, HDBTotalingHTreeNode*& column) {
    // Runs at each group level the record passes, so subtotals have their own cross cells as well
    // as the deepest groups. The column is null when the cross table has no cross field, and then
    // there is no cell to fill.
    if (m_tree.HasCrossTable() && column != nullptr)
        m_tree.GetCrossTable().AddToCell(column->GetCrossTabIndex(), m_index, value);
    HDBBaseTotalingTreeNode::AddValue(record, value, column);
}

void HDBTotalingHTreeNode::AddValue(HObject* record, const HValue& value, HDBTotalingHTreeNode*& column) {
    if (m_level != 1) throw HServerException(HErrorCode::kInvalidArgument);
    // Reports the column the record fell into back to FillTotalingPage, which hands it on to the
    // row tree.
    column = this;
    HDBBaseTotalingTreeNode::AddValue(record, value, column);
}

// ---- The cross table

std::unique_ptr<HDBBaseTotalingTreeNode> HDBTotalingCrossTable::CreateChild(const HValue& key) {
    // The column's number is the count of columns before it is inserted: the first key met gets 0,
    // the next new one 1, wherever they land in key order. Like a row, it survives sorting.
    return std::make_unique<HDBTotalingHTreeNode>(m_tree, key, GetCount());
}

void HDBTotalingCrossTable::AddToCell(int32_t column, int32_t row, const HValue& value) {
    // The map makes the cell on first use, so a combination of column and row that no record has
    // takes no memory.
    m_cells[CellKey(column, row)].Add(m_tree.GetTotalingType(), value, m_tree.GetDecimals());
}

const HDBTotalingCell* HDBTotalingCrossTable::FindCell(int32_t column, int32_t row) const {
    // Searches without inserting, so that templates asking for empty combinations do not fill the
    // map.
    auto it = m_cells.find(CellKey(column, row));
    return it == m_cells.end() ? nullptr : &it->second;
}

const HValue& HDBTotalingCrossTable::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBTotalingCrossTable> kRows[] = {
        {"GetSubFieldID", &HDBTotalingCrossTable::SubFieldMethod},
        {"GetSubDateFormat", &HDBTotalingCrossTable::SubDateFormatMethod},
        {"GetValue", &HDBTotalingCrossTable::ValueMethod},
        {"GetCount", &HDBTotalingCrossTable::CountMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

const HValue& HDBTotalingCrossTable::SubFieldMethod(HArgs& args) {
    // The table has a single cross level, so a number other than 1 has no field.
    return args.GetAt(0).AsInt() == 1 ? m_answer(m_crossKey) : HValue::Empty();
}
const HValue& HDBTotalingCrossTable::SubDateFormatMethod(HArgs& args) {
    if (args.GetAt(0).AsInt() != 1 || m_dateFormat == kNoDateFormat) return HValue::Empty();
    return m_answer(m_dateFormat);
}
const HValue& HDBTotalingCrossTable::ValueMethod(HArgs& args) {
    // The first argument is the column index and the second the row index, as given by the nodes'
    // "CrossTabIndex", not positions in the sorted lists.
    const HDBTotalingCell* cell = FindCell(args.GetAt(0).AsInt(), args.GetAt(1).AsInt());
    if (cell == nullptr) return HValue::Empty();
    return m_answer(cell->Text(m_tree.GetTotalingType(), m_tree.GetDecimals()).GetText());
}
const HValue& HDBTotalingCrossTable::CountMethod(HArgs& args) {
    const HDBTotalingCell* cell = FindCell(args.GetAt(0).AsInt(), args.GetAt(1).AsInt());
    // Counts the records that fell into the cell, including those with an empty value. A
    // combination without records gives 0, where GetValue gives an empty value.
    return m_answer(cell != nullptr ? cell->count : 0);
}

// ---- The tree

HDBTotalingTree* HDBTotalingTree::Create(int32_t valueFid, TotalingType type, bool crossTable) {
    // The request's created objects own the tree, so callers must not delete it.
    return GetRequestCreatedObjects().Add(std::make_unique<HDBTotalingTree>(valueFid, type, crossTable));
}

HDBTotalingTree::HDBTotalingTree(int32_t valueFid, TotalingType type, bool crossTable)
    : m_valueFid(valueFid), m_type(type), m_crossFlag(crossTable) {}

std::unique_ptr<HDBBaseTotalingTreeNode> HDBTotalingTree::CreateChild(const HValue& key) {
    const int32_t row = HasCrossTable() ? GetCrossTable().NewRow() : -1;
    return std::make_unique<HDBTotalingTreeNode>(*this, 1, key, row);
}

void HDBTotalingTree::SetLevel(int32_t level, const HValue& key, int32_t dateFormat) {
    // Levels run from 1 to 3. Setting another one raises, while the getters answer such a level
    // with an empty key or no date format.
    if (level < 1 || level > 3) throw HServerException(HErrorCode::kInvalidArgument);
    m_levelKeys[level - 1] = key;
    m_levelFormats[level - 1] = dateFormat;
}

HValue HDBTotalingTree::GetLevelKey(int32_t level) const {
    return level >= 1 && level <= 3 ? m_levelKeys[level - 1] : HValue();
}
int32_t HDBTotalingTree::GetLevelDateFormat(int32_t level) const {
    return level >= 1 && level <= 3 ? m_levelFormats[level - 1] : kNoDateFormat;
}

void HDBTotalingTree::SetCrossTable(const HValue& key, int32_t dateFormat) {
    // Replaces an earlier table together with its cells. Call it before the first record is added:
    // group nodes take their row number from this table when they are made, and the table keeps a
    // reference to this tree.
    m_cross = std::make_unique<HDBTotalingCrossTable>(*this, key, dateFormat);
}

HDBTotalingCrossTable& HDBTotalingTree::GetCrossTable() {
    if (m_cross == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    return *m_cross;
}

const HValue& HDBTotalingTree::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBTotalingTree> kRows[] = {
        {"GetSubFieldID", &HDBTotalingTree::SubFieldMethod},
        {"GetSubDateFormat", &HDBTotalingTree::SubDateFormatMethod},
        {"GetCrossTable", &HDBTotalingTree::CrossTableMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

const HValue& HDBTotalingTree::SubFieldMethod(HArgs& args) { return m_answer(GetLevelKey(args.GetAt(0).AsInt())); }
const HValue& HDBTotalingTree::SubDateFormatMethod(HArgs& args) {
    const int32_t level = args.GetAt(0).AsInt();
    if (level < 1 || level > 3 || m_levelFormats[level - 1] == kNoDateFormat) return HValue::Empty();
    return m_answer(m_levelFormats[level - 1]);
}
const HValue& HDBTotalingTree::CrossTableMethod(HArgs&) {
    // The pointer is lent: the tree owns the table, which lasts until the tree ends or
    // SetCrossTable replaces it. GetCrossTable raises when there is none.
    m_answer.Value().SetPointer(&GetCrossTable());
    return m_answer.Value();
}

// ---- The run

namespace {

bool IsRecordInfoItem(const HValue& item) {
    if (item.GetType() != kValueString) return false;
    for (const char* name : {"Creator", "Modifier", "CTime", "MTime"})
        if (IsName(item.GetString(), name)) return true;
    return false;
}

// 13848 when the item names an existing field the user may not read.
void CheckReadable(HObject* inner, const HValue& item) {
    // Record items such as "CTime" belong to no field, so there is no field right to test.
    if (IsRecordInfoItem(item)) return;
    HDBField* field = GetFieldById(inner, item.AsInt());
    if (field != nullptr && !CanRead(field)) throw HServerException(HErrorCode::kTotalingFieldReadDenied);
}

// The query that picks the page's records; null for a search text or every record.
HObject* SelectionQuery(int32_t library, HObject* inner, const char* draftKey, int32_t queryId) {
    // A draft key takes precedence over a query identifier given at the same time.
    if (draftKey != nullptr && *draftKey != '\0') {
        std::string path;
        // A key that names no draft file is a bad request; a good key whose draft is gone, a
        // missing object.
        // as is another user's key.
        if (!HDBLibraryServices::Require().GetOwnDraftFilePath(draftKey, path)) throw HServerException(HErrorCode::kInvalidArgument);
        if (!FileExists(path.c_str())) throw HServerException(HErrorCode::kObjectMissing);
        HObject* draft = HDBSearchDraftSource::Require().LoadSearchDraft(library, path.c_str());
        if (draft == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        return draft;
    }
    if (queryId == 0) return nullptr;
    HDBQueries* queries = GetQueries(inner);
    if (queries == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // A query that is gone must not turn into "every record".
    HObject* query = queries->GetByID(queryId);
    if (query == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return query;
}

}  // namespace

// Adds one page of records to the tree. Returns 1 when more follow, with head and headId moved to
// the start of the next page, and 0 at the end or when no row set could be opened. The content
// root and the query are fetched anew on each call, because the library is released between pages.
int32_t FillTotalingPage(HDBTotalingTree& tree, int32_t library, int32_t& head, int32_t& headId, const char* draftKey,
                         int32_t queryId, const char* searchText, int32_t right) {
    HObject* inner = GetDatabaseInner(library, true);
    HObject* query = SelectionQuery(library, inner, draftKey, queryId);
    // The search text has effect only without a query; the two are not combined.
    const char* text = query == nullptr ? searchText : nullptr;
    HObject* rowSet = OpenRecordRowSet(inner, library, nullptr, false, head, static_cast<uint32_t>(headId), query, text,
                                       right, true);
    if (rowSet == nullptr) return 0;
    rowSet->SetProperty("Rows", LongValue(1000));
    const bool cross = tree.HasCrossTable();
    for (HIterator* it = AsCollection(rowSet)->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* record = it->Next();
        if (record == nullptr) break;
        const HValue value = ReadTotalingFieldValue(inner, record, tree.GetValueFieldID());
        HDBTotalingHTreeNode* column = nullptr;
        // The cross table goes first, because its walk sets column, and the row tree needs that to
        // find the cells. In the other order column would still be null and the cells would stay
        // empty.
        if (cross) tree.GetCrossTable().AddValue(record, value, column);
        tree.AddValue(record, value, column);
    }
    const HValue next = rowSet->GetProperty("Next");
    if (next.IsEmpty()) return 0;
    head = next.AsInt();
    headId = rowSet->GetProperty("NID").AsInt();
    // The next page opens the store again: memory stays bounded by one page of records.
    ReleaseDatabase(library);
    return 1;
}

// Reads the whole definition before the first page: FillTotalingPage releases the library between
// pages, so the content root, the totaling and its fields must not be used after the loop. The
// tree belongs to the request and outlasts it.
HDBTotalingTree* RunTotaling(int32_t library, int32_t totalingId, const char* draftKey, int32_t queryId,
                             const char* searchText, const char* sortName, int32_t sortDirection, int32_t right) {
    HObject* inner = GetDatabaseInner(library, true);
    HDBTotalings* list = GetTotalings(inner);
    HDBTotaling* totaling = list != nullptr ? list->GetTotaling(totalingId) : nullptr;
    if (totaling == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const HValue fid = totaling->GetProperty("FID");
    // The read right is tested for the value field and again for each grouping and cross field
    // below, before records are read, since group names would show a field's contents just as
    // totals do.
    CheckReadable(inner, LongValue(fid.AsInt()));
    const TotalingType type = totaling->GetType();
    HDBTotalingTree* tree = HDBTotalingTree::Create(fid.AsInt(), type, totaling->IsCrossTable());
    int32_t level = 0;
    for (int32_t i = 1; i <= 3; ++i) {
        const HValue item = totaling->GetSubField(i);
        // Unused sub-fields are skipped and the rest close up: with the first and third set, they
        // become levels 1 and 2.
        if (item.IsEmpty()) continue;
        CheckReadable(inner, item);
        ++level;
        tree->SetLevel(level, item, TotalingDateFormatFromName(totaling->GetSubDateFormat(i).AsString()));
    }
    if (totaling->IsCrossTable()) {
        // Without a cross field the table stays: it has no columns and so no cells.
        const HValue cross = totaling->GetCrossField(1);
        if (!cross.IsEmpty()) CheckReadable(inner, cross);
        tree->SetCrossTable(cross, TotalingDateFormatFromName(totaling->GetCrossDateFormat(1).AsString()));
    }
    // A count needs no decimals, as it adds 1 for a record whatever the field holds.
    if (type != TotalingType::kCount) {
        HDBField* field = GetFieldById(inner, fid.AsInt());
        // A Relation field sums its related field's values, with that field's decimals.
        if (field != nullptr && field->GetType() == FieldType::kRelation) field = field->GetRelatedField();
        if (field != nullptr) tree->SetDecimals(field->GetProperty("Decimal").AsInt());
    }
    int32_t head = 0, headId = 0;
    // The work is done in the condition: each call adds a page and moves head and headId on until
    // no page follows.
    while (FillTotalingPage(*tree, library, head, headId, draftKey, queryId, searchText, right)) {
    }
    // "s" sorts by group key; a null or any other name sorts by result.
    if (sortName != nullptr && IsName(sortName, "s"))
        tree->SortByKey(sortDirection);
    else
        tree->SortByValue(sortDirection);
    // Columns are put in ascending key order whatever sort the caller chose for the rows.
    if (tree->HasCrossTable()) tree->GetCrossTable().SortByKey(1);
    return tree;
}
