// Record copy between two libraries on their store files, laid out with the model (below the
// pages: the pages and `db` are tested from an empty program directory elsewhere). The type
// table pair by pair; every refusal before anything changes; steps of 1000 records, ten files
// or 3 MiB with the position handed to the next request; the time budget on a clock the test
// sets; one notification at the end; a copy's stamps; unpaired fields; the selection.
#include "tests/records/record_copier_fixture.h"

// Every source type against every destination type: the pairs the type table allows are added,
// every other is refused with 13940. A TimeCalc source copies as its result kind.
TEST_F(RecordCopierTest, TheTypeTableDecidesEveryPair) {
    using F = FieldType;
    std::map<int32_t, F> destinationType;
    for (int32_t t = 0; t < kFieldTypeCount; ++t) {
        const F type = static_cast<F>(t);
        destinationType[AddField(DestinationInner(), type)] = type;
    }
    auto timeCalc = [&](const char* first, const char* second) {
        const int32_t fid = AddField(SourceInner(), F::kTimeCalc);
        HObject* calc = GetOrCreateTimeCalculatorById(SourceInner(), fid);
        calc->SetProperty("CalcType", Text("Operation"));
        calc->SetProperty("Operand1", Text(first));
        calc->SetProperty("Operand2", Text(second));
        calc->SetProperty("Operator", Text("Plus"));
        return fid;
    };
    struct Row {
        std::string what;
        int32_t fid;
        std::vector<F> allowed;
    };
    auto plain = [&](F type) { return AddField(SourceInner(), type); };
    const std::vector<Row> rows = {
        {"String", plain(F::kString), {F::kString, F::kText, F::kNumber, F::kURL, F::kImage}},
        {"Text", plain(F::kText), {F::kText}},
        {"Number", plain(F::kNumber), {F::kString, F::kText, F::kNumber}},
        {"URL", plain(F::kURL), {F::kString, F::kText, F::kURL, F::kImage}},
        {"Boolean", plain(F::kBoolean), {F::kBoolean}},
        {"Radio", plain(F::kRadio), {F::kString, F::kText, F::kURL, F::kRadio, F::kImage}},
        {"Select", plain(F::kSelect), {F::kString, F::kText, F::kURL, F::kSelect, F::kImage}},
        {"User", plain(F::kUser), {F::kString, F::kText, F::kUser}},
        {"Date", plain(F::kDate), {F::kString, F::kText, F::kDate}},
        {"Time", plain(F::kTime), {F::kString, F::kText, F::kTime}},
        {"DateTime", plain(F::kDateTime), {F::kString, F::kText, F::kDateTime}},
        {"File", plain(F::kFile), {F::kFile}},
        {"Image", plain(F::kImage), {F::kString, F::kText, F::kURL, F::kImage}},
        {"Calc", plain(F::kCalc), {F::kString, F::kText, F::kNumber}},
        {"Numbering", plain(F::kNumbering), {F::kString, F::kText}},
        {"TimeSpan", plain(F::kTimeSpan), {F::kString, F::kText, F::kTimeSpan}},
        {"TimeCalc of a date", timeCalc("date", "timespan"), {F::kString, F::kText, F::kDate}},
        {"TimeCalc of a time", timeCalc("time", "timespan"), {F::kString, F::kText, F::kTime}},
        {"TimeCalc of a date-time", timeCalc("datetime", "timespan"), {F::kString, F::kText, F::kDateTime}},
        {"TimeCalc of a span", timeCalc("timespan", "timespan"), {F::kString, F::kText, F::kTimeSpan}},
        {"TimeCalc of no kind", timeCalc("time", "date"), {}},
        {"Relation", plain(F::kRelation), {}},
    };
    HDBRecordCopier* copier = NewCopier("types");
    for (const Row& row : rows) {
        for (const auto& [to, type] : destinationType) {
            const bool allowed = std::find(row.allowed.begin(), row.allowed.end(), type) != row.allowed.end();
            SCOPED_TRACE(row.what + " into type " + std::to_string(static_cast<int32_t>(type)));
            copier->ClearFieldPairs();
            const int32_t code = RaisedCode([&] { copier->AddFieldPair(row.fid, to); });
            EXPECT_EQ(code, allowed ? 0 : Code(HErrorCode::kRecordCopyPairIncompatible));
            EXPECT_EQ(Pairs(copier).size(), allowed ? 1u : 0u);
            EXPECT_EQ(AreFieldTypesCompatible(SourceField(row.fid), DestinationField(to)), allowed ? 1 : 0);
        }
    }
}

// A pair is refused before anything is added: incompatible types, a field already paired on
// either side, a field that does not exist.
TEST_F(RecordCopierTest, PairsAreRefusedBeforeAnythingIsAdded) {
    const int32_t s5 = AddField(SourceInner(), FieldType::kString);
    const int32_t s6 = AddField(SourceInner(), FieldType::kString);
    const int32_t number = AddField(SourceInner(), FieldType::kNumber);
    const int32_t d9 = AddField(DestinationInner(), FieldType::kString);
    const int32_t d10 = AddField(DestinationInner(), FieldType::kText);
    const int32_t flag = AddField(DestinationInner(), FieldType::kBoolean);
    HDBRecordCopier* copier = NewCopier("pairs");
    EXPECT_EQ(RaisedCode([&] { copier->AddFieldPair(number, flag); }), Code(HErrorCode::kRecordCopyPairIncompatible));
    EXPECT_EQ(copier->GetFieldPairs(), nullptr) << "a refused first pair leaves no list";
    copier->AddFieldPair(s5, d9);
    struct Case {
        const char* what;
        int32_t from, to;
        HErrorCode code;
    };
    const Case cases[] = {
        {"source already paired", s5, d10, HErrorCode::kRecordCopyFieldPaired},
        {"destination already paired", s6, d9, HErrorCode::kRecordCopyFieldPaired},
        {"Number into Boolean", number, flag, HErrorCode::kRecordCopyPairIncompatible},
        {"no such source field", 4242, d10, HErrorCode::kObjectMissing},
        {"no such destination field", s6, 4242, HErrorCode::kObjectMissing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedCode([&] { copier->AddFieldPair(c.from, c.to); }), Code(c.code)) << c.what;
        EXPECT_EQ(Pairs(copier), (std::vector<std::pair<int32_t, int32_t>>{{s5, d9}})) << c.what;
    }
    copier->AddFieldPair(s6, d10);
    EXPECT_EQ(Pairs(copier), (std::vector<std::pair<int32_t, int32_t>>{{s5, d9}, {s6, d10}}));
    EXPECT_EQ(copier->GetSourceFieldFor(d10), SourceField(s6));
    EXPECT_EQ(copier->GetDestinationFieldFor(s5), DestinationField(d9));
    EXPECT_EQ(copier->GetSourceFieldFor(flag), nullptr);
    EXPECT_EQ(copier->GetDestinationFieldFor(number), nullptr);
}

// Names and destinations are checked before they change: an empty or taken name, the source
// library itself, a library the user may not edit (or that does not exist), one in a folder he
// may not read.
TEST_F(RecordCopierTest, NamesAndDestinationsAreCheckedBeforeTheyChange) {
    HDBRecordCopier* orders = NewCopier("Orders");
    HDBRecordCopier* copier = NewCopier("  Spare\x81\x40 ");
    EXPECT_EQ(Shown(copier->GetProperty("Name")), "Spare") << "blanks, full-width ones too, are trimmed";
    HDBRecordCopiers& list = *GetRecordCopiersOfDatabase(source);
    copier->SetName("Spare", list);
    orders->SetName("Orders", list);

    const int32_t locked = Number(MakeLibrary("Locked"));
    GetOrCreateAccessChild(GetDatabaseEntry(locked), "EditAccess")->SetProperty("All", Long(kRightRead));
    HDBFolder* closed = CreateFolder(0, "closed", "", "");
    GetOrCreateAccess(closed)->SetProperty("All", Long(0));
    GetOrCreateAccess(closed)->SetProperty("Guest", Long(kRightRead));
    HDBDatabase* hidden = CreateDatabaseEntry(closed);
    hidden->SetProperty("Name", "Hidden");
    CreateDatabaseInner(hidden);
    ReleaseDatabase(Number(hidden));

    struct Case {
        const char* what;
        std::function<void()> act;
        HErrorCode code;
    };
    const Case cases[] = {
        {"blank name", [&] { copier->SetName(" \x81\x40 ", list); }, HErrorCode::kNameEmpty},
        {"taken name", [&] { copier->SetName(" Orders ", list); }, HErrorCode::kRecordCopyNameTaken},
        {"the source itself", [&] { copier->SetDestinationLibrary(source); }, HErrorCode::kInvalidArgument},
        {"no such library", [&] { copier->SetDestinationLibrary(4242); }, HErrorCode::kRecordCopyDestinationDenied},
        {"may not edit", [&] { copier->SetDestinationLibrary(locked); }, HErrorCode::kRecordCopyDestinationDenied},
        {"folder not readable", [&] { copier->SetDestinationLibrary(Number(hidden)); }, HErrorCode::kFolderDenied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedCode(c.act), Code(c.code)) << c.what;
        EXPECT_EQ(Shown(copier->GetProperty("Name")), "Spare") << c.what;
        EXPECT_EQ(copier->GetDestinationLibraryId(), destination) << c.what;
    }
}

// A copy of a definition takes its destination and pairs in order, under the first free
// numbered variant of the name; the list keeps both across requests and clears them all.
TEST_F(RecordCopierTest, CopiesAreNamedUniquelyAndTheListClears) {
    const int32_t a = AddField(SourceInner(), FieldType::kString);
    const int32_t b = AddField(SourceInner(), FieldType::kNumber);
    const int32_t x = AddField(DestinationInner(), FieldType::kText);
    const int32_t y = AddField(DestinationInner(), FieldType::kNumber);
    EXPECT_EQ(GetRecordCopiers(SourceInner()), nullptr);
    HDBRecordCopier* orders = NewCopier("Orders", {{b, y}, {a, x}});
    NewCopier("Orders - 1");
    HDBRecordCopiers* list = GetRecordCopiersOfDatabase(source);
    HDBRecordCopier* copy = list->NewRecordCopier();
    orders->CopyTo(*copy, *list);
    const int32_t copyId = Fid(copy);
    EndRequest();

    copy = Copier(copyId);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy->GetName().GetText()), "Orders - 2");
    EXPECT_EQ(copy->GetDestinationLibraryId(), destination);
    EXPECT_EQ(Pairs(copy), (std::vector<std::pair<int32_t, int32_t>>{{b, y}, {a, x}}));
    list = GetRecordCopiersOfDatabase(source);
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetRecordCopier(4242), nullptr);
    ClearRecordCopiersOfDatabase(source);
    EndRequest();
    EXPECT_EQ(GetRecordCopiersOfDatabase(source)->GetCount(), 0);
    EXPECT_EQ(Copier(copyId), nullptr);
}

// Whether a definition may run now ("EnableCopy") and whether its fields are all still there
// ("CheckAlive"), each case from a definition that may.
TEST_F(RecordCopierTest, EnableCopyAndCheckAlive) {
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    const int32_t mirror = AddField(SourceInner(), FieldType::kString);
    const int32_t id = Fid(NewCopier("check", {{from, to}}));
    EndRequest();
    // A definition stored as a copy of the library into itself, otherwise sound.
    auto intoItself = [&](HDBRecordCopier& c) {
        c.SetProperty("DID", source);
        c.GetFieldPairs()->GetHead()->SetProperty("DestFID", mirror);
    };
    struct Case {
        const char* what;
        std::function<void(HDBRecordCopier&)> change;
        int32_t enabled, alive;
    };
    const Case cases[] = {
        {"as made", [](HDBRecordCopier&) {}, 1, 1},
        {"no pairs", [](HDBRecordCopier& c) { c.ClearFieldPairs(); }, 0, 1},
        {"destination field not writable",
         [&](HDBRecordCopier&) { GetOrCreateAccess(DestinationField(to))->SetProperty("All", Long(kRightRead)); }, 0,
         1},
        {"source field not readable",
         [&](HDBRecordCopier&) { GetOrCreateAccess(SourceField(from))->SetProperty("All", Long(kRightWrite)); }, 0, 1},
        {"destination denies create",
         [&](HDBRecordCopier&) {
             GetOrCreateAccess(DestinationInner())->SetProperty("All", Long(kRightRead | kRightWrite));
         },
         0, 1},
        {"destination may not be edited",
         [&](HDBRecordCopier&) {
             GetOrCreateAccessChild(GetDatabaseEntry(destination), "EditAccess")->SetProperty("All", Long(kRightRead));
         },
         0, 1},
        {"destination field gone",
         [&](HDBRecordCopier& c) { c.GetFieldPairs()->GetHead()->SetProperty("DestFID", 4242); }, 0, 0},
        {"source field gone", [&](HDBRecordCopier& c) { c.GetFieldPairs()->GetHead()->SetProperty("SrcFID", 4242); }, 0,
         0},
        {"destination library gone", [](HDBRecordCopier& c) { c.SetProperty("DID", 4242); }, 0, 0},
        {"stored copy into its own library", intoItself, 0, 1},
    };
    for (const Case& c : cases) {
        HDBRecordCopier* copier = Copier(id);
        c.change(*copier);
        EXPECT_EQ(copier->IsCopyEnabled(), c.enabled) << c.what;
        EXPECT_EQ(Shown(copier->GetProperty("EnableCopy")), c.enabled ? "1" : "") << c.what;
        EXPECT_EQ(copier->IsAlive(), c.alive) << c.what;
        EXPECT_EQ(Shown(copier->GetProperty("CheckAlive")), c.alive ? "1" : "") << c.what;
        // The next case starts from the stored definition: this one's change is dropped.
        RequireDBSystem().GetDataStores().CloseDatabaseStore(source);
        RequireDBSystem().GetDataStores().CloseDatabaseStore(destination);
        GetDatabaseEntry(destination)->RemoveObject("EditAccess");
    }
}

// A run refuses before it copies anything: a stored definition into its own library, a
// destination that is gone, a pair whose field is gone or whose types no longer fit, a
// destination that denies the user, a hostile or dead draft key, no query.
TEST_F(RecordCopierTest, ARunRefusesBeforeCopyingAnything) {
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    const int32_t flag = AddField(DestinationInner(), FieldType::kBoolean);
    const int32_t mirror = AddField(SourceInner(), FieldType::kString);
    for (int32_t i = 0; i < 3; ++i) SourceRecord({{from, Text("x")}});
    const int32_t id = Fid(NewCopier("refused", {{from, to}}));
    EndRequest();
    auto pair = [](HDBRecordCopier& c) { return c.GetFieldPairs()->GetHead(); };
    // Copied into itself, such a run would meet its own copies on later pages for ever.
    auto intoItself = [&](HDBRecordCopier& c) {
        c.SetProperty("DID", source);
        pair(c)->SetProperty("DestFID", mirror);
    };
    struct Case {
        const char* what;
        std::function<void(HDBRecordCopier&)> change;
        Selection select;
        HErrorCode code;
    };
    const Case cases[] = {
        {"stored copy into its own library", intoItself, All, HErrorCode::kInvalidArgument},
        {"destination gone", [](HDBRecordCopier& c) { c.SetProperty("DID", 4242); }, All,
         HErrorCode::kRecordCopyDestinationUnopened},
        {"source field gone", [&](HDBRecordCopier& c) { pair(c)->SetProperty("SrcFID", 4242); }, All,
         HErrorCode::kRecordCopySourceFieldMissing},
        {"destination field gone", [&](HDBRecordCopier& c) { pair(c)->SetProperty("DestFID", 4242); }, All,
         HErrorCode::kRecordCopyDestinationFieldMissing},
        {"destination denies create",
         [&](HDBRecordCopier&) { GetOrCreateAccess(DestinationInner())->SetProperty("All", Long(kRightRead)); }, All,
         HErrorCode::kRecordCopyDenied},
        {"types no longer fit", [&](HDBRecordCopier& c) { pair(c)->SetProperty("DestFID", flag); }, All,
         HErrorCode::kRecordCopyPairIncompatible},
        {"empty draft key", [](HDBRecordCopier&) {},
         [](HDBRecordCopier& c, Position& at) { return c.RunWithDraft("", at.head, at.headId); },
         HErrorCode::kInvalidArgument},
        {"draft key leaving its folder", [](HDBRecordCopier&) {},
         [](HDBRecordCopier& c, Position& at) { return c.RunWithDraft("../1abc", at.head, at.headId); },
         HErrorCode::kInvalidArgument},
        {"draft key of no slot", [](HDBRecordCopier&) {},
         [](HDBRecordCopier& c, Position& at) { return c.RunWithDraft("abc", at.head, at.headId); },
         HErrorCode::kInvalidArgument},
        {"draft key without a draft", [&](HDBRecordCopier&) { LogIn(1); },
         [&](HDBRecordCopier& c, Position& at) { return c.RunWithDraft(OwnKey("nodraft").c_str(), at.head, at.headId); },
         HErrorCode::kObjectMissing},
        {"no query", [](HDBRecordCopier&) {},
         [](HDBRecordCopier& c, Position& at) { return c.RunWithQuery(nullptr, at.head, at.headId); },
         HErrorCode::kObjectMissing},
        {"source records not readable",
         [&](HDBRecordCopier&) {
             GetOrCreateAccess(SourceInner())->SetProperty("All", Long(kRightCreate));
             GetOrCreateAccessChild(GetDatabaseEntry(source), "EditAccess")->SetProperty("All", Long(kRightRead));
         },
         All, HErrorCode::kObjectMissing},
    };
    for (const Case& c : cases) {
        HDBRecordCopier* copier = Copier(id);
        c.change(*copier);
        Position at;
        copier->SetProgressCounter(&at.count);
        EXPECT_EQ(RaisedCode([&] { c.select(*copier, at); }), Code(c.code)) << c.what;
        EXPECT_EQ(DestinationCount(), 0) << c.what;
        EXPECT_EQ(at.count, 0) << c.what;
        EXPECT_EQ(SourceInner()->GetObject("Records")->GetProperty("Count").AsInt(), 3) << c.what;
        RequireDBSystem().GetDataStores().CloseDatabaseStore(source);
        RequireDBSystem().GetDataStores().CloseDatabaseStore(destination);
        GetDatabaseEntry(source)->RemoveObject("EditAccess");
    }
    EXPECT_TRUE(notifier.sent.empty());
}

// A destination that another request holds is busy (102, so the page says to try again), not
// one that cannot be opened; nothing is copied.
TEST_F(RecordCopierTest, ABusyDestinationIsReportedBusy) {
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    SourceRecord({{from, Text("x")}});
    const int32_t id = Fid(NewCopier("busy", {{from, to}}));
    EndRequest();
    HOdbDatabase holder(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(holder.Open(GetStoreFilePath(destination).c_str(), kStoreReadWrite, &status, 0, 0), 1);
    int32_t& wait = RequireDBSystem().GetStores().GetContext().waitSecondsOverride;
    wait = 0;
    Position at;
    const int32_t copierCode = RaisedCode([&] { Step(id, at); });
    wait = -1;
    holder.Close(nullptr);
    EXPECT_EQ(copierCode, Code(HErrorCode::kStoreBusy));
    EXPECT_EQ(at.count, 0);
    EXPECT_EQ(DestinationCount(), 0);
    EXPECT_TRUE(notifier.sent.empty());
}

// A library that never held a record has no map of records: the run finishes at once,
// copying nothing, instead of refusing as if the records could not be read.
TEST_F(RecordCopierTest, ASourceThatNeverHeldARecordFinishesAtOnce) {
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    SourceInner()->RemoveObject("Records");
    const int32_t id = Fid(NewCopier("empty", {{from, to}}));
    EndRequest();
    Position at;
    EXPECT_EQ(Step(id, at), 0);
    EXPECT_EQ(at.count, 0);
    EXPECT_EQ(DestinationCount(), 0);
    EXPECT_EQ(notifier.sent.size(), 1u);
}

// 2500 records without files: a page of 1000 per request, the next request starting at the
// first record of the next page; the copies in the source's order; one notification with the
// total when the last step finishes.
TEST_F(RecordCopierTest, ThreeStepsOver2500Records) {
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    std::vector<std::string> expected;
    std::vector<int32_t> numbers;
    for (int32_t i = 1; i <= 2500; ++i) {
        expected.push_back("r" + std::to_string(i));
        numbers.push_back(SourceRecord({{from, Text(expected.back().c_str())}})->GetProperty("RNumber").AsInt());
    }
    const int32_t id = Fid(NewCopier("bulk", {{from, to}}));
    EndRequest();

    Position at;
    for (int32_t copied : {1000, 2000}) {
        EXPECT_EQ(Step(id, at), 1);
        EXPECT_EQ(at.head, numbers[static_cast<size_t>(copied)]);
        EXPECT_EQ(at.headId, Fid(GetRecord(SourceInner(), at.head)));
        EXPECT_EQ(at.count, copied);
        EXPECT_TRUE(notifier.sent.empty());
    }
    EXPECT_EQ(Step(id, at), 0);
    EXPECT_EQ(at.count, 2500);
    EXPECT_EQ(notifier.sent,
              std::vector<std::string>{std::to_string(destination) + " from " + std::to_string(source) + ": 2500"});
    EXPECT_EQ(DestinationValues(to), expected);
}

// Ten queued files end a step: the next request resumes at the eleventh record. Each copy's
// attachment, copied at the commit, equals its source's.
TEST_F(RecordCopierTest, TenFilesEndAStep) {
    const int32_t from = AddField(SourceInner(), FieldType::kFile);
    const int32_t to = AddField(DestinationInner(), FieldType::kFile);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < 15; ++i)
        numbers.push_back(
            SourceRecordWithFile(from, 100 + i, static_cast<char>('a' + i))->GetProperty("RNumber").AsInt());
    const int32_t id = Fid(NewCopier("files", {{from, to}}));
    EndRequest();

    Position at;
    EXPECT_EQ(Step(id, at), 1);
    EXPECT_EQ(at.count, 10);
    EXPECT_EQ(at.head, numbers[10]);
    EXPECT_EQ(at.headId, Fid(GetRecord(SourceInner(), numbers[10])));
    EXPECT_EQ(Step(id, at), 0);
    EXPECT_EQ(at.count, 15);
    for (int32_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Attachment(destination, i + 1, to), Attachment(source, numbers[static_cast<size_t>(i)], from));
        EXPECT_EQ(Attachment(destination, i + 1, to).size(), static_cast<size_t>(100 + i));
    }
}

// The byte budget, 3145728 bytes (not 3000000), counts from the start of the request and is
// tested before each record: a single large file may go beyond it.
TEST_F(RecordCopierTest, TheByteBudgetEndsAStep) {
    struct Case {
        const char* what;
        std::vector<size_t> sizes;
        int32_t firstStep;
    };
    const Case cases[] = {
        {"one byte short goes on", {3145727, 1, 1}, 2},
        {"three files of a MiB", {1048576, 1048576, 1048576, 1}, 3},
        {"one large file", {4194304, 1}, 1},
        {"under the budget", {1000000, 1000000, 1000000}, 3},
    };
    const int32_t from = AddField(SourceInner(), FieldType::kFile);
    const int32_t to = AddField(DestinationInner(), FieldType::kFile);
    const int32_t id = Fid(NewCopier("bytes", {{from, to}}));
    EndRequest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRecords(source, true);
        ClearRecords(destination, true);
        EndRequest();
        for (size_t size : c.sizes) SourceRecordWithFile(from, size);
        EndRequest();
        const std::vector<int32_t> steps = StepsToTheEnd(id);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), c.firstStep);
        EXPECT_EQ(DestinationCount(), static_cast<int32_t>(c.sizes.size()));
    }
}

// The time budget: a step stops before a record once more than ten seconds passed since its
// first copy; the first record of a step is always copied, so every step makes progress.
TEST_F(RecordCopierTest, TheTimeBudgetEndsAStep) {
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    for (int32_t i = 0; i < 10; ++i) SourceRecord({{from, Text("t")}});
    const int32_t id = Fid(NewCopier("time", {{from, to}}));
    EndRequest();
    struct Case {
        int32_t secondsPerRecord;
        std::vector<int32_t> steps;
    };
    const Case cases[] = {
        {2, {6, 4}},  // ten seconds after the first copy is not yet more than ten
        {5, {3, 3, 3, 1}},
        {100, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsPerRecord);
        ClearRecords(destination, true);
        EndRequest();
        Position at;
        // Time passes only while records are copied.
        auto clock = [&at, &c] { return time_t{5000} + static_cast<time_t>(c.secondsPerRecord) * at.count; };
        EXPECT_EQ(StepsToTheEnd(id, All, clock, &at), c.steps);
        EXPECT_EQ(at.count, 10);
    }
}

// A copy keeps its source's creator (and is listed among his records under creator rights),
// is created at the request's time and modified by the current user, and takes the
// destination's next record number.
TEST_F(RecordCopierTest, ACopyIsStampedAsItsSourcesCreator) {
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    HDBAccess* access = GetOrCreateAccess(DestinationInner());
    access->SetProperty("All", Long(kRightsFull));
    access->SetProperty("Creator", Long(kRightsFull));
    GetOrCreateChild(DestinationInner(), "CreateTimeIndex", "DBIndexMap");
    for (int32_t i = 0; i < 4; ++i) CreateRecordInDatabase(DestinationInner(), 0);
    HRecord* original = SourceRecord({{from, Text("mine")}}, 2);
    original->SetProperty("CTime", kModelNow - 86400);
    const int32_t id = Fid(NewCopier("stamps", {{from, to}}));
    EndRequest();

    As(1);
    At(300);
    Position at;
    EXPECT_EQ(Step(id, at), 0);
    HObject* copy = GetRecord(DestinationInner(), 5);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetProperty("UID").AsInt(), Id(2));
    EXPECT_EQ(Shown(copy->GetProperty("Creater")), "suzuki");
    EXPECT_EQ(copy->GetProperty("CTime").AsInt(), kModelNow + 300);
    EXPECT_EQ(copy->GetProperty("MTime").AsInt(), kModelNow + 300);
    EXPECT_EQ(copy->GetProperty("MID").AsInt(), Id(1));
    EXPECT_EQ(Shown(copy->GetProperty("Modifier")), "sato");
    EXPECT_EQ(Shown(AsRecord(copy)->GetValue(to)), "mine");
    HObject* creators = DestinationInner()->GetObject("CreatorIndex");
    ASSERT_NE(creators, nullptr);
    HObject* his = AsDWordMap(creators)->Get(Long(Id(2)));
    ASSERT_NE(his, nullptr);
    HObject* records = GetCreatorCopyIndex(his, "Records");
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(AsDWordMap(records)->ContainsEntry(Long(5), copy->GetID()), 1);
    HObject* created = DestinationInner()->GetObject("CreateTimeIndex");
    EXPECT_EQ(AsDWordMap(created)->ContainsEntry(copy->GetProperty("CTime"), copy->GetID()), 1);
}

// Unpaired destination fields: a Numbering numbers the copies in copy order, a Calc computes
// from the copied values (an empty operand counts as 0), a Text with a default stays empty. A value the destination cannot
// take is left empty and counted for the page.
TEST_F(RecordCopierTest, UnpairedFieldsComputeOrStayEmpty) {
    const int32_t text = AddField(SourceInner(), FieldType::kString);
    const int32_t amount = AddField(DestinationInner(), FieldType::kNumber, {{"Decimal", Long(0)}});
    const int32_t numbering =
        AddField(DestinationInner(), FieldType::kNumbering, {{"Start", Long(7)}, {"NextNumber", Long(7)}});
    const int32_t doubled = AddField(DestinationInner(), FieldType::kCalc, {{"Decimal", Long(0)}});
    HDBCalculator* calc = GetOrCreateCalculator(DestinationField(doubled));
    calc->SetProperty("CalcType", "Operation");
    calc->SetProperty("Operand1", Long(amount));
    calc->SetProperty("Number2", Real(2));
    calc->SetProperty("Operator", "Multi");
    const int32_t note = AddField(DestinationInner(), FieldType::kText, {{"Default", Text("fallback")}});
    for (const char* value : {"12", "abc", "", "3"}) SourceRecord({{text, Text(value)}});
    const int32_t id = Fid(NewCopier("unpaired", {{text, amount}}));
    EndRequest();

    Position at;
    EXPECT_EQ(Step(id, at), 0);
    EXPECT_EQ(lastDropped, 1) << "\"abc\" is no number; the empty value is not counted";
    EXPECT_EQ(DestinationValues(amount), (std::vector<std::string>{"12", "", "", "3"}));
    EXPECT_EQ(DestinationValues(numbering), (std::vector<std::string>{"7", "8", "9", "10"}));
    EXPECT_EQ(DestinationValues(doubled), (std::vector<std::string>{"24", "0", "0", "6"}));
    EXPECT_EQ(DestinationValues(note), (std::vector<std::string>{"", "", "", ""}));
}

// The records a run copies: those of the search text, of a stored query, of a saved search
// draft, or all; each selection walks the pages in the source's order.
TEST_F(RecordCopierTest, ARunCopiesItsSelection) {
    HSavedSearch search;
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    for (const char* value : {"apple 1", "pear 2", "apple 3", "plum 4", "apple pie 5"})
        SourceRecord({{from, Text(value)}});
    HDBQuery* query = GetOrCreateQueries(SourceInner())->NewQuery();
    HObject* item = query->AddConditionItem(1);
    item->SetProperty("FID", Long(from));
    item->SetProperty("Text", Text("pear"));
    item->SetProperty("Expr", Text("CO"));
    const int32_t queryId = Fid(query);
    LogIn(1);
    const std::string plums = OwnKey("plums");
    HSavedSearch::SaveDraft(plums.c_str(), from, "plum", "CO");
    const int32_t id = Fid(NewCopier("select", {{from, to}}));
    EndRequest();
    struct Case {
        const char* what;
        Selection select;
        std::vector<std::string> copied;
    };
    const Case cases[] = {
        {"search text",
         [](HDBRecordCopier& c, Position& at) { return c.RunWithText("apple", at.head, at.headId); },
         {"apple 1", "apple 3", "apple pie 5"}},
        {"stored query",
         [&](HDBRecordCopier& c, Position& at) {
             return c.RunWithQuery(GetQueries(c.GetSourceInner())->GetQuery(static_cast<uint32_t>(queryId)), at.head,
                                   at.headId);
         },
         {"pear 2"}},
        {"search draft",
         [&](HDBRecordCopier& c, Position& at) { return c.RunWithDraft(plums.c_str(), at.head, at.headId); },
         {"plum 4"}},
        {"all", All, {"apple 1", "pear 2", "apple 3", "plum 4", "apple pie 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRecords(destination, true);
        EndRequest();
        Position at;
        EXPECT_EQ(Step(id, at, c.select), 0);
        EXPECT_EQ(at.count, static_cast<int32_t>(c.copied.size()));
        EXPECT_EQ(DestinationValues(to), c.copied);
    }
}

// A search draft is its maker's: another user's key, or a guest's key that his session did not
// make, is refused before anything is copied; the maker's own key copies its records.
TEST_F(RecordCopierTest, ADraftKeyOfAnotherUserIsRefused) {
    HSavedSearch search;
    const int32_t from = AddField(SourceInner(), FieldType::kString);
    const int32_t to = AddField(DestinationInner(), FieldType::kString);
    for (const char* value : {"plum 1", "pear 2"}) SourceRecord({{from, Text(value)}});
    const int32_t id = Fid(NewCopier("drafts", {{from, to}}));
    LogIn(2);
    const std::string hers = OwnKey("plums", 2);
    HSavedSearch::SaveDraft(hers.c_str(), from, "plum", "CO");
    EndRequest();
    const std::string guests = "1-plums-g7";
    struct Case {
        const char* what;
        int32_t who;
        std::string key;
        int32_t code;
        int32_t copied;
    };
    const Case cases[] = {
        {"another user's key", 1, hers, Code(HErrorCode::kInvalidArgument), 0},
        {"a guest with a user's key", 0, hers, Code(HErrorCode::kInvalidArgument), 0},
        {"a guest's key his session did not make", 0, guests, Code(HErrorCode::kInvalidArgument), 0},
        {"the maker's own key", 2, hers, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogIn(c.who);
        Position at;
        EXPECT_EQ(RaisedCode([&] {
                      Step(id, at, [&](HDBRecordCopier& copier, Position& p) {
                          return copier.RunWithDraft(c.key.c_str(), p.head, p.headId);
                      });
                  }),
                  c.code);
        EndRequest();
        EXPECT_EQ(at.count, c.copied);
        EXPECT_EQ(DestinationCount(), c.copied);
    }
}

// A keyed run's step posted again (its answer lost, a reload) copies nothing and answers as the
// first time did, also after another run's step into the same library came in between; the next
// step goes on from there, and a new run (another key) copies again.
TEST_F(RecordCopierTest, AStepPostedAgainCopiesNothingTwice) {
    const int32_t from = AddField(SourceInner(), FieldType::kFile);
    const int32_t to = AddField(DestinationInner(), FieldType::kFile);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < 12; ++i)
        numbers.push_back(
            SourceRecordWithFile(from, 50 + i, static_cast<char>('a' + i))->GetProperty("RNumber").AsInt());
    const int32_t id = Fid(NewCopier("again", {{from, to}}));
    EndRequest();
    auto keyed = [](const char* key) {
        return [key](HDBRecordCopier& c, Position& at) {
            c.SetRunKey(key);
            return c.RunAll(at.head, at.headId);
        };
    };
    Position first;
    EXPECT_EQ(Step(id, first, keyed("1-run-u1")), 1);
    Position between;
    EXPECT_EQ(Step(id, between, keyed("1-between-u1")), 1);
    EXPECT_EQ(DestinationCount(), 20);
    Position again;
    EXPECT_EQ(Step(id, again, keyed("1-run-u1")), 1);
    EXPECT_EQ(DestinationCount(), 20);
    EXPECT_EQ(again.count, first.count);
    EXPECT_EQ(again.head, first.head);
    EXPECT_EQ(again.headId, first.headId);
    EXPECT_EQ(again.head, numbers[10]);
    EXPECT_EQ(Step(id, again, keyed("1-run-u1")), 0);
    EXPECT_EQ(again.count, 12);
    EXPECT_EQ(DestinationCount(), 22);
    // The last step posted again: nothing more, and no second notification.
    Position last = first;
    EXPECT_EQ(Step(id, last, keyed("1-run-u1")), 0);
    EXPECT_EQ(last.count, 12);
    EXPECT_EQ(DestinationCount(), 22);
    EXPECT_EQ(notifier.sent.size(), 1u);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(Attachment(destination, i + 1, to), Attachment(source, numbers[static_cast<size_t>(i)], from)) << i;
    Position other;
    EXPECT_EQ(Step(id, other, keyed("1-other-u1")), 1);
    EXPECT_EQ(DestinationCount(), 32);
    // The first step of the ended run sent again (Back and reload): the run is done, nothing is
    // copied; the first step of a run still going on is answered as before.
    Position resent;
    EXPECT_EQ(Step(id, resent, keyed("1-run-u1")), kCopyRunEnded);
    EXPECT_EQ(resent.count, 0);
    Position going;
    EXPECT_EQ(Step(id, going, keyed("1-other-u1")), 1);
    EXPECT_EQ(going.count, 10);
    EXPECT_EQ(DestinationCount(), 32);
    EXPECT_EQ(notifier.sent.size(), 1u);
}

// A run of three steps marks itself in its source with its first step (its definition, count and
// the place of its next step) and the mark goes with its last step. A step ahead of the run's
// place (a mark whose destination commit was lost) starts at the place, an earlier step sent
// again copies nothing and answers where the run stands, and the run taken up from its mark
// (the browser closed) copies the rest: every source record once, in order.
TEST_F(RecordCopierTest, ARunIsMarkedInItsSourceUntilItsLastStepAndFinishedFromItsMark) {
    const int32_t from = AddField(SourceInner(), FieldType::kFile);
    const int32_t to = AddField(DestinationInner(), FieldType::kFile);
    std::vector<int32_t> numbers, ids;
    for (int32_t i = 0; i < 25; ++i) {
        HRecord* record = SourceRecordWithFile(from, 40 + i, static_cast<char>('a' + i));
        numbers.push_back(record->GetProperty("RNumber").AsInt());
        ids.push_back(static_cast<int32_t>(AsPersist(record)->GetID()));
    }
    const int32_t id = Fid(NewCopier("marked", {{from, to}}));
    EndRequest();
    const std::string key = OwnKey("marked");
    auto keyed = [&key](HDBRecordCopier& c, Position& at) {
        c.SetRunKey(key.c_str());
        return c.RunAll(at.head, at.headId);
    };
    auto works = [&] {
        std::vector<std::string> said;
        for (const HDBStoppedWork& work : ListStoppedWork(SourceInner()))
            said.push_back(work.kind + " " + work.fieldName.GetText() + " " + std::to_string(work.count));
        EndRequest();
        return said;
    };
    auto stopped = [&] {
        HDBStoppedCopyRun run;
        const std::vector<HDBStoppedWork> listed = ListStoppedWork(SourceInner());
        EXPECT_EQ(listed.size(), 1u);
        if (!listed.empty()) EXPECT_TRUE(FindStoppedCopyRun(SourceInner(), listed[0].runId, run));
        EndRequest();
        return run;
    };

    Position first;
    EXPECT_EQ(Step(id, first, keyed), 1);
    EXPECT_EQ(works(), std::vector<std::string>{"copy marked 10"});
    HDBStoppedCopyRun mark = stopped();
    EXPECT_EQ(std::make_tuple(mark.copier, mark.kind, mark.key, mark.head, mark.headId, mark.count),
              std::make_tuple(id, std::string("all"), key, numbers[10], ids[10], 10));

    Position ahead{numbers[15], ids[15], 10};
    EXPECT_EQ(Step(id, ahead, keyed), 1);
    EXPECT_EQ(DestinationCount(), 20);
    EXPECT_EQ(std::make_tuple(ahead.head, ahead.count), std::make_tuple(numbers[20], 20));

    // Back and reload to the first step while the run goes on.
    Position again;
    EXPECT_EQ(Step(id, again, keyed), 1);
    EXPECT_EQ(DestinationCount(), 20);
    EXPECT_EQ(std::make_tuple(again.head, again.headId, again.count), std::make_tuple(numbers[20], ids[20], 20));
    EXPECT_EQ(works(), std::vector<std::string>{"copy marked 20"});

    // The browser closed: the run is taken up from its mark.
    mark = stopped();
    Position rest{mark.head, mark.headId, mark.count};
    EXPECT_EQ(Step(id, rest, keyed), 0);
    EXPECT_EQ(rest.count, 25);
    EXPECT_EQ(works(), std::vector<std::string>{});
    EXPECT_EQ(DestinationCount(), 25);
    for (int32_t i = 0; i < 25; ++i)
        EXPECT_EQ(Attachment(destination, i + 1, to), Attachment(source, numbers[static_cast<size_t>(i)], from)) << i;
    Position resent;
    EXPECT_EQ(Step(id, resent, keyed), kCopyRunEnded);
    EXPECT_EQ(notifier.sent.size(), 1u);

}

// A run whose definition or destination library is gone cannot be finished: it is said as gone
// (without a name once its definition is gone) until it is ended, and ending it removes its mark
// and nothing else. A run that can still be finished is not ended that way.
TEST_F(RecordCopierTest, ARunWhoseDefinitionOrDestinationIsGoneIsSaidAndEnded) {
    const int32_t from = AddField(SourceInner(), FieldType::kFile);
    const int32_t to = AddField(DestinationInner(), FieldType::kFile);
    for (int32_t i = 0; i < 12; ++i) SourceRecordWithFile(from, 30 + i, static_cast<char>('a' + i));
    EndRequest();
    struct Case {
        const char* what;
        std::function<void(int32_t definition)> remove;
        std::string name;
    };
    const Case cases[] = {
        {"its definition deleted",
         [&](int32_t definition) { ASSERT_TRUE(GetRecordCopiersOfDatabase(source)->RemoveByID(definition)); }, ""},
        {"its destination deleted",
         [&](int32_t) {
             HObject* entry = GetDatabaseEntry(destination);
             ASSERT_TRUE(AsCollection(GetDatabaseList())->Remove(entry));
         },
         "gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = Fid(NewCopier("gone", {{from, to}}));
        EndRequest();
        const std::string key = OwnKey(c.name.empty() ? "gone-definition" : "gone-destination");
        Position at;
        EXPECT_EQ(Step(id, at, [&key](HDBRecordCopier& copier, Position& p) {
                      copier.SetRunKey(key.c_str());
                      return copier.RunAll(p.head, p.headId);
                  }),
                  1);
        std::vector<HDBStoppedWork> listed = ListStoppedWork(SourceInner());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_FALSE(listed[0].gone);
        const uint32_t run = listed[0].runId;
        EXPECT_EQ(RaisedCode([&] { EndGoneCopyRun(SourceInner(), run); }), Code(HErrorCode::kInvalidArgument));
        const int32_t held = DestinationCount();
        EndRequest();
        c.remove(id);
        // Only the source is held from here on: the destination may be gone.
        auto endRequest = [&] { ReleaseDatabase(source); };
        endRequest();
        listed = ListStoppedWork(SourceInner());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(std::make_tuple(listed[0].kind, std::string(listed[0].fieldName.GetText()), listed[0].count,
                                  listed[0].gone),
                  std::make_tuple(std::string(kCopyRun), c.name, 10, true));
        HDBStoppedCopyRun found;
        EXPECT_TRUE(FindStoppedCopyRun(SourceInner(), run, found));
        EXPECT_TRUE(found.gone);
        EXPECT_TRUE(EndGoneCopyRun(SourceInner(), run));
        endRequest();
        EXPECT_TRUE(ListStoppedWork(SourceInner()).empty());
        EXPECT_FALSE(EndGoneCopyRun(SourceInner(), run));
        endRequest();
        if (c.name.empty()) {
            EXPECT_EQ(DestinationCount(), held);
            EndRequest();
        }
    }
}

// A run stopped between a step's destination commit and its source's mark (the source's commit
// lost: the mark says 10, the destination holds 20), with twenty runs into the destination in
// between, is finished from its mark by its own user or by another, or from its first step sent
// again: each source record once, and the run's count is what the destination received.
TEST_F(RecordCopierTest, AStoppedRunIsFinishedOnceWhoeverTakesItUp) {
    HSavedSearch search;
    const int32_t from = AddField(SourceInner(), FieldType::kFile);
    const int32_t to = AddField(DestinationInner(), FieldType::kFile);
    for (int32_t i = 0; i < 25; ++i) SourceRecordWithFile(from, 20 + i, static_cast<char>('a' + i));
    const int32_t id = Fid(NewCopier("kept", {{from, to}}));
    EndRequest();
    auto keyed = [](const std::string& key, const char* text = nullptr) {
        return [key, text](HDBRecordCopier& c, Position& at) {
            c.SetRunKey(key.c_str());
            return text != nullptr ? c.RunWithText(text, at.head, at.headId) : c.RunAll(at.head, at.headId);
        };
    };
    const std::string sourcePath = GetStoreFilePath(source);
    auto storeFiles = [&] {
        RequireDBSystem().GetDataStores().CloseDatabaseStore(source);
        return std::make_pair(ReadFileBytes(sourcePath), ReadFileBytes(sourcePath + ".mrr"));
    };
    struct Case {
        const char* what;
        int32_t who;
        bool fromMark;
        int32_t carried;
    };
    const Case cases[] = {
        {"its own user from its mark", 1, true, 0},
        {"another user from its mark", 2, true, 0},
        {"its first step sent again", 1, false, 10},
    };
    int32_t held = 0;
    int32_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        As(1);
        const std::string key = OwnKey(("kept" + std::to_string(++runs)).c_str());
        Position at;
        EXPECT_EQ(Step(id, at, keyed(key)), 1);
        const auto afterFirst = storeFiles();
        EXPECT_EQ(Step(id, at, keyed(key)), 1);
        EXPECT_EQ(at.count, 20);
        RequireDBSystem().GetDataStores().CloseDatabaseStore(source);
        WriteFileBytes(sourcePath, afterFirst.first);
        WriteFileBytes(sourcePath + ".mrr", afterFirst.second);
        for (int32_t i = 0; i < 20; ++i) {
            Position none;
            EXPECT_EQ(Step(id, none, keyed(OwnKey(("none" + std::to_string(runs * 100 + i)).c_str()), "no such text")), 0);
        }
        const std::vector<HDBStoppedWork> listed = ListStoppedWork(SourceInner());
        ASSERT_EQ(listed.size(), 1u);
        HDBStoppedCopyRun mark;
        ASSERT_TRUE(FindStoppedCopyRun(SourceInner(), listed[0].runId, mark));
        EndRequest();
        EXPECT_EQ(mark.count, 10);
        As(c.who);
        Position rest = c.fromMark ? Position{mark.head, mark.headId, c.carried} : Position{0, 0, c.carried};
        int32_t more = 1;
        for (int32_t guard = 0; more == 1 && guard < 5; ++guard) more = Step(id, rest, keyed(key));
        EXPECT_EQ(more, 0);
        held += 25;
        EXPECT_EQ(DestinationCount(), held);
        EXPECT_EQ(rest.count, 25);
        EXPECT_TRUE(ListStoppedWork(SourceInner()).empty());
        EndRequest();
    }
}

// A step whose run key, definition, place and count agree with no run is refused before anything
// is copied: another definition's key (at that run's place or at the start), a later place of a
// key no run has, a count the run never had. The run whose key was taken goes on as before.
TEST_F(RecordCopierTest, AStepOfNoRunIsRefused) {
    const int32_t from = AddField(SourceInner(), FieldType::kFile);
    const int32_t to = AddField(DestinationInner(), FieldType::kFile);
    for (int32_t i = 0; i < 15; ++i) SourceRecordWithFile(from, 20 + i, static_cast<char>('a' + i));
    const int32_t id = Fid(NewCopier("first", {{from, to}}));
    const int32_t other = Fid(NewCopier("second", {{from, to}}));
    EndRequest();
    const std::string key = OwnKey("taken");
    auto keyed = [](const std::string& runKey) {
        return [runKey](HDBRecordCopier& c, Position& at) {
            c.SetRunKey(runKey.c_str());
            return c.RunAll(at.head, at.headId);
        };
    };
    Position first;
    EXPECT_EQ(Step(id, first, keyed(key)), 1);
    struct Case {
        const char* what;
        int32_t definition;
        std::string key;
        Position at;
    };
    const Case cases[] = {
        {"another definition with the run's key at its place", other, key, first},
        {"another definition with the run's key at the start", other, key, Position{}},
        {"a key no run has at a later place", id, OwnKey("never"), first},
        {"the run's next step with a count beyond the run's", id, key, Position{first.head, first.headId, INT32_MAX}},
        {"a new run's first step with a count", id, OwnKey("fresh"), Position{0, 0, 12345}},
        {"the run's next step with a count below none", id, key, Position{first.head, first.headId, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Position at = c.at;
        EXPECT_EQ(RaisedCode([&] { Step(c.definition, at, keyed(c.key)); }), Code(HErrorCode::kRecordCopyStepMismatch));
        EndRequest();
        EXPECT_EQ(DestinationCount(), 10);
        const std::vector<HDBStoppedWork> listed = ListStoppedWork(SourceInner());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(std::make_tuple(std::string(listed[0].fieldName.GetText()), listed[0].count),
                  std::make_tuple(std::string("first"), 10));
        EndRequest();
    }
    EXPECT_EQ(Step(id, first, keyed(key)), 0);
    EXPECT_EQ(first.count, 15);
    EXPECT_EQ(DestinationCount(), 15);
}

// The step killed at representative steps of its commit: the first, the journal and the first
// staged file, the middle, the store's last, the first file put in place and the last step.
TEST_F(RecordCopierTest, AStepKilledAtRepresentativeCommitStepsLeavesOldOrNewWithEveryFile) {
    CheckAStepKilledAt(
        [](int total) { return std::vector<int>{0, 1, 2, total / 2, total - 12, total - 11, total - 1}; });
}
