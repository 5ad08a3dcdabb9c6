// The field types a copy pair may join, as the definition form meets them through `db`: "From"
// holds a field of every type (TimeCalc once per result kind, and once without a calculation),
// "To" four fields of every type, so that the allowed pairs fit into a few definitions, each
// field paired once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "query/calculators.h"
#include "tests/e2e/record_copy_world.h"

namespace e2e {

class RecordCopyTypes : public RecordCopyWorld {
protected:
    static constexpr int kCopies = 4;

    // A source field: its type's name (a TimeCalc with its result kind) and what it may be
    // copied into, as the documented table says.
    struct SourceRow {
        const char* name;
        FieldType type;
        const char* timeKind;  // a TimeCalc's calculation: "date + timespan" yields a date; null: none
        std::vector<FieldType> allowed;
        int32_t fid = 0;
    };

    void SetUp() override {
        RecordCopyWorld::SetUp();
        using T = FieldType;
        const std::vector<T> text = {T::kString, T::kText};
        auto with = [&](std::vector<T> more) {
            std::vector<T> all = text;
            all.insert(all.end(), more.begin(), more.end());
            return all;
        };
        rows = {
            {"String", T::kString, nullptr, with({T::kNumber, T::kURL, T::kImage})},
            {"Text", T::kText, nullptr, {T::kText}},
            {"Number", T::kNumber, nullptr, with({T::kNumber})},
            {"URL", T::kURL, nullptr, with({T::kURL, T::kImage})},
            {"Boolean", T::kBoolean, nullptr, {T::kBoolean}},
            {"Radio", T::kRadio, nullptr, with({T::kURL, T::kRadio, T::kImage})},
            {"Select", T::kSelect, nullptr, with({T::kURL, T::kSelect, T::kImage})},
            {"User", T::kUser, nullptr, with({T::kUser})},
            {"Date", T::kDate, nullptr, with({T::kDate})},
            {"Time", T::kTime, nullptr, with({T::kTime})},
            {"DateTime", T::kDateTime, nullptr, with({T::kDateTime})},
            {"File", T::kFile, nullptr, {T::kFile}},
            {"Image", T::kImage, nullptr, with({T::kURL, T::kImage})},
            {"Calc", T::kCalc, nullptr, with({T::kNumber})},
            {"Numbering", T::kNumbering, nullptr, text},
            {"TimeSpan", T::kTimeSpan, nullptr, with({T::kTimeSpan})},
            {"TimeCalc of a date", T::kTimeCalc, "date", with({T::kDate})},
            {"TimeCalc of a time", T::kTimeCalc, "time", with({T::kTime})},
            {"TimeCalc of a date and time", T::kTimeCalc, "datetime", with({T::kDateTime})},
            {"TimeCalc of a span", T::kTimeCalc, "timespan", with({T::kTimeSpan})},
            {"TimeCalc without a calculation", T::kTimeCalc, nullptr, {}},
            {"Relation", T::kRelation, nullptr, {}},
        };
        WithModel(dir.Root(), true, [&] {
            from = MakeLibrary("From");
            to = MakeLibrary("To");
            for (SourceRow& row : rows) {
                row.fid = AddField(from, row.type);
                if (row.timeKind == nullptr) continue;
                HObject* calc = GetOrCreateTimeCalculatorById(Inner(from), row.fid);
                calc->SetProperty("CalcType", TextValue("Operation"));
                calc->SetProperty("Operand1", TextValue(row.timeKind));
                calc->SetProperty("Operand2", TextValue("timespan"));
                calc->SetProperty("Operator", TextValue("Plus"));
            }
            for (int copy = 0; copy < kCopies; ++copy)
                for (int32_t type = 0; type < kFieldTypeCount; ++type)
                    toFields[static_cast<FieldType>(type)].push_back(AddField(to, static_cast<FieldType>(type)));
        });
    }

    static bool Allows(const SourceRow& row, FieldType type) {
        return std::find(row.allowed.begin(), row.allowed.end(), type) != row.allowed.end();
    }
    // The form of a definition from "From" into "To" with these pairs.
    std::string TypesForm(const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
        std::string form = "page=RcAdd&rw=in" + Num("DID", from) + "&Name=" + name + Num("DestDID", to) +
                           Num("CC", static_cast<int32_t>(pairs.size()));
        for (size_t i = 0; i < pairs.size(); ++i)
            form += Num(("SrcFID" + std::to_string(i + 1)).c_str(), pairs[i].first) +
                    Num(("DestFID" + std::to_string(i + 1)).c_str(), pairs[i].second);
        return form;
    }

    // Every allowed pair, packed into as few definitions as each field being paired once allows;
    // each definition is stored whole, its pairs in order.
    void ExpectAllowedPairsStored() {
        std::vector<std::pair<const SourceRow*, FieldType>> left;
        for (const SourceRow& row : rows)
            for (FieldType type : row.allowed) left.push_back({&row, type});
        int definitions = 0;
        std::vector<std::pair<std::string, std::string>> stored;  // as listed, and what it pairs
        while (!left.empty()) {
            std::vector<std::pair<int32_t, int32_t>> pairs;
            std::map<int32_t, bool> sourceUsed;
            std::map<FieldType, int> destinationUsed;
            std::vector<std::pair<const SourceRow*, FieldType>> later;
            std::string expected, why;
            for (const auto& [row, type] : left) {
                if (sourceUsed[row->fid] || destinationUsed[type] == kCopies) {
                    later.push_back({row, type});
                    continue;
                }
                sourceUsed[row->fid] = true;
                const int32_t destination = toFields[type][destinationUsed[type]++];
                pairs.push_back({row->fid, destination});
                expected += std::to_string(row->fid) + ">" + std::to_string(destination) + ",";
                why += std::string(row->name) + "→" + std::to_string(static_cast<int>(type)) + " ";
            }
            const std::string name = "Allowed" + std::to_string(++definitions);
            const std::string id = Ask(TypesForm(name, pairs));
            EXPECT_FALSE(id.empty() || id[0] == 'E' || id[0] == '?') << id << " for " << why;
            stored.push_back({name + "/" + std::to_string(to) + "/1/1:" + expected + ";", why});
            left.swap(later);
        }
        const std::string list = Ask("page=RcList" + Num("DID", from));
        for (const auto& [entry, why] : stored) EXPECT_NE(list.find(entry), std::string::npos) << list << "\n" << why;
        EXPECT_LE(definitions, 6);
    }

    // Each refused pair (every one with all, else a sample: the types that are never a
    // destination, a TimeCalc of the wrong kind or without a calculation, and the narrow rows)
    // as a definition of its own: 13940, nothing stored.
    void ExpectRefusedPairs(bool all) {
        using T = FieldType;
        const std::vector<std::pair<std::string, T>> sample = {
            {"String", T::kCalc},       {"String", T::kNumbering},          {"String", T::kTimeCalc},
            {"String", T::kRelation},   {"Number", T::kBoolean},            {"Text", T::kString},
            {"File", T::kString},       {"Boolean", T::kString},            {"TimeCalc of a date", T::kTime},
            {"Relation", T::kString},   {"TimeCalc without a calculation", T::kString},
        };
        std::vector<std::pair<std::string, std::string>> asks;  // why, query
        for (const SourceRow& row : rows)
            for (int32_t t = 0; t < kFieldTypeCount; ++t) {
                const FieldType type = static_cast<FieldType>(t);
                if (Allows(row, type)) continue;
                if (!all && std::find(sample.begin(), sample.end(), std::make_pair(std::string(row.name), type)) ==
                                sample.end())
                    continue;
                asks.push_back({std::string(row.name) + " into type " + std::to_string(t),
                                TypesForm("Refused", {{row.fid, toFields[type][0]}})});
            }
        if (!all) {
            EXPECT_EQ(asks.size(), sample.size()) << "a sampled pair the table allows";
        }
        std::vector<Asked> queries;
        for (const auto& ask : asks) queries.push_back({ask.second});
        const std::vector<std::string> answers = AskAll(queries);
        for (size_t i = 0; i < asks.size(); ++i) EXPECT_EQ(answers[i], "E13940") << asks[i].first;
        EXPECT_EQ(Ask("page=RcList" + Num("DID", from)).find("Refused"), std::string::npos);
    }

    std::vector<SourceRow> rows;
    std::map<FieldType, std::vector<int32_t>> toFields;
    int32_t from = 0, to = 0;
};

}  // namespace e2e
