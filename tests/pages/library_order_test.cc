// Libraries whose relations and record copies reach each other, written from several sides at
// once by forked requests: each request takes the library stores in the order of their numbers,
// so that two of them never wait for each other (which only the circle check or the wait's limit
// would end, as busy), also while a writer of one of them waits in its line.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/library_rights.h"
#include "model/lookup.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/relations.h"
#include "objstore/commit_log.h"
#include "pages/database_command.h"
#include "pages/record_copy_command.h"
#include "records/record_copier.h"
#include "server/access_gate.h"
#include "server/db_system.h"
#include "server/store_open.h"
#include "tktools/args.h"
#include "tests/model/two_libraries.h"
#include "tests/support/on_request.h"
#include "tests/support/quiet_services.h"

namespace {

// The places other processes hold in the line of the file (open file description locks on it).
int PlacesInLine(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    int count = 0;
    for (std::string line; std::getline(locks, line);)
        count += line.find("OFDLCK") != std::string::npos && line.find(inode) != std::string::npos;
    return count;
}

void WaitForPlaces(const std::string& path, int places) {
    for (int i = 0; i < 3000 && PlacesInLine(path) < places; ++i) usleep(10000);
}

// A forked request: run after a byte on its pipe, it answers 0 when it ran and committed, else
// the code it raised.
struct Child {
    pid_t pid = 0;
    int go = -1;
};

class LibraryOrderTest : public OnRequest<TwoLibrariesTest> {
protected:
    void SetUp() override {
        // The record copy's stored classes, beside the model's.
        static auto* copierClasses = new HDBRecordCopierRegistrars;
        (void)copierClasses;
        OnRequest<TwoLibrariesTest>::SetUp();
        ASSERT_LT(customers, orders);
        customerCode = Make(C(), FieldType::kString);
        orderCode = Make(O(), FieldType::kString);
        toOrders = CreateFieldRelation("Orders", customers, customerCode, orders, orderCode, 0, 0, 0);
        toCustomers = CreateFieldRelation("Customers", orders, orderCode, customers, customerCode, 0, 0, 0);
        ReleaseDatabase(customers);
        ReleaseDatabase(orders);
    }

    Child Fork(const std::function<void(int)>& request) {
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            close(pipeFds[1]);
            int32_t code = 0;
            try {
                // Long enough for any turn here; a circle would end only at its end, as busy.
                RequireDBSystem().GetStores().GetContext().waitSecondsOverride = 5;
                request(pipeFds[0]);
                RequireDBSystem().Commit();
            } catch (const HServerException& e) {
                code = e.GetCode();
            } catch (...) {
                code = -1;
            }
            _exit(code == 0 ? 0 : code == ToInt(HErrorCode::kStoreBusy) ? 102 : 1);
        }
        close(pipeFds[0]);
        child.go = pipeFds[1];
        return child;
    }
    static void Go(const Child& child) {
        char c = 1;
        EXPECT_EQ(write(child.go, &c, 1), 1);
    }
    static void AwaitGo(int fd) {
        char c;
        while (read(fd, &c, 1) < 0) {}
    }
    static void Finish(const Child& child, const char* what) {
        close(child.go);
        int status = 0;
        waitpid(child.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << what << (WIFEXITED(status) && WEXITSTATUS(status) == 102 ? " answered busy" : " failed");
    }
    // A record added to the library, with the key value, and its related record read.
    void AddReading(int32_t library, int32_t relation, int32_t key, const char* value) {
        HObject* inner = GetDatabaseInner(library, false);
        HRecord* record = AsRecord(CreateRecordInDatabase(inner, 0));
        record->SetValue(key, TextValue(value));
        HDBFieldRelation* through = GetFieldRelationById(inner, relation);
        ASSERT_NE(through, nullptr);
        ASSERT_NE(through->GetRelatedInner(), nullptr);
    }
    int32_t Records(int32_t library) {
        HObject* records = GetDatabaseInner(library, true)->GetObject("Records");
        return records != nullptr ? records->GetProperty("Count").AsInt() : 0;
    }

    // One side holds library held for writing until it is let go on, then runs holderThen; a
    // writer of held waits behind it; the other side runs other, which waits for held too. Both
    // sides and the writer must finish without a busy answer.
    void Opposite(int32_t held, const std::function<void()>& holderThen, const std::function<void()>& other) {
        const std::string heldStore = GetStoreFilePath(held);
        int holding[2];
        ASSERT_EQ(pipe(holding), 0);
        const Child holder = Fork([&](int go) {
            GetDatabaseInner(held, false);
            char c = 1;
            if (write(holding[1], &c, 1) != 1) throw HServerException(HErrorCode::kInvalidArgument);
            AwaitGo(go);
            holderThen();
        });
        char c;
        ASSERT_EQ(read(holding[0], &c, 1), 1);
        const Child writer = Fork([&](int) { CreateRecordInDatabase(GetDatabaseInner(held, false), 0); });
        WaitForPlaces(heldStore, 1);
        const Child otherSide = Fork([&](int) { other(); });
        WaitForPlaces(heldStore, 2);
        Go(holder);
        Finish(holder, "holding side");
        Finish(writer, "writer");
        Finish(otherSide, "other side");
        close(holding[0]);
        close(holding[1]);
    }
    // A library after both, with a text key.
    void MakeItems() {
        items = Number(MakeLibrary("Items"));
        itemCode = Make(GetDatabaseInner(items, false), FieldType::kString);
        ReleaseDatabase(items);
    }
    // Runs a page object's method with the request's arguments set to arguments.
    template <class Command>
    void RunCommand(const char* method, const std::vector<std::pair<const char*, HValue>>& arguments) {
        HCGIArgs& args = request.GetArgs();
        args.RemoveAll();
        for (const auto& [name, value] : arguments) args.Add(name).SetValue(value);
        Command command;
        command.Attach(&system);
        HArgs none;
        command.Call(method, none);
    }

    int32_t customerCode = 0, orderCode = 0, toOrders = 0, toCustomers = 0;
    int32_t items = 0, itemCode = 0;
};

// The customers' side holds its library and then reads the orders; a writer of the customers
// waits behind it; the orders' side opens its library, whose relation reads the customers, while
// the customers are held. Taken the other way round, the orders' side would hold its library
// and wait for the customers while the customers' side waits for the orders.
TEST_F(LibraryOrderTest, RequestsReadingEachOtherThroughRelationsBothFinish) {
    const std::string customersStore = GetStoreFilePath(customers);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const Child customerSide = Fork([&](int go) {
        GetDatabaseInner(customers, false);
        char c = 1;
        if (write(held[1], &c, 1) != 1) throw HServerException(HErrorCode::kInvalidArgument);
        AwaitGo(go);
        AddReading(customers, toOrders, customerCode, "c1");
    });
    char c;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    const Child writer = Fork([&](int) { CreateRecordInDatabase(GetDatabaseInner(customers, false), 0); });
    WaitForPlaces(customersStore, 1);
    const Child orderSide = Fork([&](int) { AddReading(orders, toCustomers, orderCode, "o1"); });
    // Both wait for the customers now; the customers' side goes on to read the orders.
    WaitForPlaces(customersStore, 2);
    Go(customerSide);
    Finish(customerSide, "customers' side");
    Finish(writer, "writer");
    Finish(orderSide, "orders' side");
    EXPECT_EQ(Records(customers), 2);
    EXPECT_EQ(Records(orders), 1);
}

// A page that adds to a later library something that reads an earlier one (a relation, a record
// copy's definition) takes the earlier library before it changes its own: changed first, it would
// hold the later library while it waits for the earlier one, whose holder waits for the later.
TEST_F(LibraryOrderTest, DefinitionsReachingAnEarlierLibraryTakeItFirst) {
    struct Case {
        const char* what;
        std::function<void()> define;
        int32_t relations, copiers;
    };
    const Case cases[] = {
        {"a relation",
         [&] { CreateFieldRelation("To customers", items, itemCode, customers, customerCode, 0, 0, 0); }, 1, 0},
        {"a relation moved to it",
         [&] {
             const int32_t id = CreateFieldRelation("To orders", items, itemCode, orders, orderCode, 0, 0, 0);
             ReleaseDatabase(items);
             ReleaseDatabase(orders);
             GetDatabaseInner(items, false);
             UpdateFieldRelation(id, "To customers", items, itemCode, customers, customerCode, 0, 0, 0);
         },
         1, 0},
        {"a record copy's definition",
         [&] {
             RunCommand<HDBRecordCopyCommand>("Add", {{"DID", LongValue(items)},
                                                      {"Name", TextValue("To customers")},
                                                      {"DestDID", LongValue(customers)},
                                                      {"CC", LongValue(1)},
                                                      {"SrcFID1", LongValue(itemCode)},
                                                      {"DestFID1", LongValue(customerCode)}});
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library of its own after both, which nothing relates to them yet.
        MakeItems();
        Opposite(
            customers, [&] { CreateRecordInDatabase(GetDatabaseInner(items, false), 0); },
            [&] {
                // The page holds its library before the change, as its template reads it first.
                GetDatabaseInner(items, false);
                c.define();
            });
        EXPECT_EQ(Records(items), 1);
        HObject* inner = GetDatabaseInner(items, true);
        HCollection* relations = AsCollection(inner->GetObject("FieldRelations"));
        EXPECT_EQ(relations != nullptr ? relations->GetCount() : 0, c.relations);
        HDBRecordCopiers* copiers = GetRecordCopiersOfDatabase(items);
        EXPECT_EQ(copiers != nullptr ? copiers->GetCount() : 0, c.copiers);
        for (int32_t library : {items, customers, orders}) ReleaseDatabase(library);
    }
}

// A page of one library reads two later libraries through its relations, the later one first:
// the first of them opened takes the one before it along, and is let go of while that one is
// waited for, so that the page never waits for the one before while it holds the one after.
TEST_F(LibraryOrderTest, LaterLibrariesReadThroughRelationsAreTakenInOrder) {
    MakeItems();
    const int32_t last = Number(MakeLibrary("Last"));
    const int32_t lastCode = Make(GetDatabaseInner(last, false), FieldType::kString);
    const int32_t toItems = CreateFieldRelation("Items", customers, customerCode, items, itemCode, 0, 0, 0);
    const int32_t toLast = CreateFieldRelation("Last", customers, customerCode, last, lastCode, 0, 0, 0);
    for (int32_t library : {customers, items, last}) ReleaseDatabase(library);
    Opposite(
        items, [&] { CreateRecordInDatabase(GetDatabaseInner(last, false), 0); },
        [&] {
            HObject* inner = GetDatabaseInner(customers, false);
            for (int32_t relation : {toLast, toItems})
                if (GetFieldRelationById(inner, relation)->GetRelatedInner() == nullptr)
                    throw HServerException(HErrorCode::kObjectMissing);
        });
    EXPECT_EQ(Records(items), 1);
    EXPECT_EQ(Records(last), 1);
}

// Three libraries in a ring, customers < orders < items: the customers read the orders, the
// orders the items, and the items the customers. The orders' side opens its library and
// reads the items through its relation while the customers are held by a request that then
// writes the orders: the customers, which the orders reach only through the items, are taken
// before anything of the orders is used, so that the orders' side never waits for them while it
// holds the orders.
TEST_F(LibraryOrderTest, RingReachedThroughALaterLibraryIsTakenInOrder) {
    struct Case {
        const char* what;
        bool reading;  // the orders' side only reads (a form), else it adds a record
    };
    const Case cases[] = {{"an add", false}, {"a form", true}};
    GetDatabaseInner(orders, false);
    RemoveFieldRelation(orders, toCustomers);
    ReleaseDatabase(customers);
    ReleaseDatabase(orders);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeItems();
        ASSERT_LT(orders, items);
        const int32_t toItems = CreateFieldRelation("Items", orders, orderCode, items, itemCode, 0, 0, 0);
        CreateFieldRelation("Customers", items, itemCode, customers, customerCode, 0, 0, 0);
        for (int32_t library : {customers, orders, items}) ReleaseDatabase(library);
        const int32_t before = Records(orders);
        // The forked requests begin with what this one holds: nothing.
        for (int32_t library : {customers, orders, items}) ReleaseDatabase(library);
        Opposite(
            customers, [&] { CreateRecordInDatabase(GetDatabaseInner(orders, false), 0); },
            [&] {
                if (c.reading) system.SetReadOnly();
                HObject* inner = GetDatabaseInner(orders, c.reading);
                if (!c.reading) AsRecord(CreateRecordInDatabase(inner, 0))->SetValue(orderCode, TextValue("o1"));
                HDBFieldRelation* through = GetFieldRelationById(inner, toItems);
                if (through == nullptr || through->GetRelatedInner() == nullptr)
                    throw HServerException(HErrorCode::kObjectMissing);
            });
        EXPECT_EQ(Records(orders), before + (c.reading ? 1 : 2));
        for (int32_t library : {customers, orders, items}) ReleaseDatabase(library);
        GetDatabaseInner(orders, false);
        RemoveFieldRelation(orders, toItems);
        for (int32_t library : {customers, orders, items}) ReleaseDatabase(library);
    }
}

// A record copy of the orders into the customers that nobody runs: a request that writes the
// orders does not take the customers at all, so that it neither waits for a writer of the
// customers nor keeps one waiting. The pages that show the definitions take the customers for
// reading before they read the orders, and the request that copies takes them for writing, also
// when they are held for reading.
TEST_F(LibraryOrderTest, IdleRecordCopyLeavesItsDestinationToOthers) {
    GetDatabaseInner(orders, false);
    RemoveFieldRelation(orders, toCustomers);
    RunCommand<HDBRecordCopyCommand>("Add", {{"DID", LongValue(orders)},
                                             {"Name", TextValue("To customers")},
                                             {"DestDID", LongValue(customers)},
                                             {"CC", LongValue(1)},
                                             {"SrcFID1", LongValue(orderCode)},
                                             {"DestFID1", LongValue(customerCode)}});
    ReleaseDatabase(customers);
    ReleaseDatabase(orders);
    int holding[2];
    ASSERT_EQ(pipe(holding), 0);
    const Child holder = Fork([&](int go) {
        GetDatabaseInner(customers, false);
        char c = 1;
        if (write(holding[1], &c, 1) != 1) throw HServerException(HErrorCode::kInvalidArgument);
        AwaitGo(go);
        CreateRecordInDatabase(GetDatabaseInner(customers, false), 0);
    });
    char c;
    ASSERT_EQ(read(holding[0], &c, 1), 1);
    // Ends while the customers are still held for writing.
    const Child writer = Fork([&](int) { CreateRecordInDatabase(GetDatabaseInner(orders, false), 0); });
    Finish(writer, "writer of the copy's source");
    Go(holder);
    Finish(holder, "writer of the copy's destination");
    EXPECT_EQ(Records(orders), 1);
    EXPECT_EQ(Records(customers), 1);
    for (int32_t library : {customers, orders}) ReleaseDatabase(library);

    HRequestStores& stores = RequireDBSystem().GetStores();
    RunCommand<HDBRecordCopyCommand>("TakeDestinations", {{"DID", LongValue(orders)}});
    ASSERT_NE(stores.FindLibraryEntry(customers), nullptr);
    EXPECT_EQ(stores.FindLibraryEntry(customers)->store.GetMode(), kStoreReadOnly);
    for (int32_t library : {customers, orders}) ReleaseDatabase(library);
    GetDatabaseInner(customers, true);
    GetDatabaseInner(orders, false);
    TakeEarlierLibraries({{customers, -1}}, orders);
    ASSERT_NE(stores.FindLibraryEntry(customers), nullptr);
    EXPECT_EQ(stores.FindLibraryEntry(customers)->store.GetMode(), kStoreReadWrite);
    close(holding[0]);
    close(holding[1]);
}

// A re-lookup of the orders through their relation to the customers, whose key has lost its
// index: the index is built before the walk with the orders let go of, so that a request that
// holds the customers and then writes the orders gets in instead of closing a circle with the
// build; after the build the re-lookup holds the customers for reading only.
TEST_F(LibraryOrderTest, ReLookupBuildsAnEarlierKeyIndexHoldingNothingAfterIt) {
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    HDBNotifier* wiredNotifier = HDBNotifier::Get();
    HDBOperationLog* wiredLog = HDBOperationLog::Get();
    HDBNotifier::Install(&notifier);
    HDBOperationLog::Install(&log);
    GetFieldById(GetDatabaseInner(customers, false), customerCode)->RemoveProperty("ValidIndex");
    AsRecord(CreateRecordInDatabase(GetDatabaseInner(customers, false), 0))->SetValue(customerCode, TextValue("c1"));
    AsRecord(CreateRecordInDatabase(GetDatabaseInner(orders, false), 0))->SetValue(orderCode, TextValue("c1"));
    ReleaseDatabase(customers);
    ReleaseDatabase(orders);
    const std::string customersStore = GetStoreFilePath(customers);
    int holding[2];
    ASSERT_EQ(pipe(holding), 0);
    const Child holder = Fork([&](int go) {
        GetDatabaseInner(customers, true);
        char c = 1;
        if (write(holding[1], &c, 1) != 1) throw HServerException(HErrorCode::kInvalidArgument);
        AwaitGo(go);
        CreateRecordInDatabase(GetDatabaseInner(orders, false), 0);
    });
    char c;
    ASSERT_EQ(read(holding[0], &c, 1), 1);
    const Child reLookup = Fork([&](int) {
        ReLookupRelation(orders, toCustomers, ReLookupMode::kAll, "", 0);
        LibraryStoreEntry* related = RequireDBSystem().GetStores().FindLibraryEntry(customers);
        if (related == nullptr || related->store.GetMode() != kStoreReadOnly)
            throw HServerException(HErrorCode::kInvalidArgument);
    });
    // The build waits for the customers' reader.
    WaitForPlaces(customersStore, 1);
    Go(holder);
    Finish(holder, "request holding the customers");
    Finish(reLookup, "re-lookup");
    EXPECT_EQ(Records(orders), 2);
    EXPECT_TRUE(HasFieldIndex(GetFieldById(GetDatabaseInner(customers, true), customerCode)));
    HDBNotifier::Install(wiredNotifier);
    HDBOperationLog::Install(wiredLog);
    close(holding[0]);
    close(holding[1]);
}

// A long walk's batch commit lets go of its library and takes it again; taken meanwhile by a
// request that then wants a later library the walk reads, the walk lets go of that one while it
// waits, and reads it again after.
int g_letIn[2] = {-1, -1};
int g_letInGo = -1;

void StopToLetIn(const char* step) {
    if (std::string(step) != "let-others-in") return;
    char c = 1;
    if (write(g_letIn[1], &c, 1) != 1) return;
    while (read(g_letInGo, &c, 1) < 0) {}
}

TEST_F(LibraryOrderTest, BatchReopenLetsGoOfLaterLibrariesItReads) {
    const std::string customersStore = GetStoreFilePath(customers);
    ASSERT_EQ(pipe(g_letIn), 0);
    const Child walk = Fork([&](int go) {
        g_letInGo = go;
        CreateRecordInDatabase(GetDatabaseInner(customers, false), 0);
        GetDatabaseInner(orders, true);
        SetCommitStepHook(StopToLetIn);
        int32_t held = 0;
        FlushDatabaseLettingOthersIn(customers, held, true);
        SetCommitStepHook(nullptr);
        // Held again after the walk's library, and read anew: the record added meanwhile is there.
        if (RequireDBSystem().GetStores().FindLibraryEntry(orders) == nullptr || Records(orders) != 1)
            throw HServerException(HErrorCode::kObjectMissing);
        CreateRecordInDatabase(GetDatabaseInner(customers, false), 0);
    });
    char c;
    ASSERT_EQ(read(g_letIn[0], &c, 1), 1);
    // Between the batches: another request takes the walk's library and then wants the later one
    // for writing.
    int holding[2];
    ASSERT_EQ(pipe(holding), 0);
    const Child other = Fork([&](int go) {
        CreateRecordInDatabase(GetDatabaseInner(customers, false), 0);
        if (write(holding[1], &c, 1) != 1) throw HServerException(HErrorCode::kInvalidArgument);
        AwaitGo(go);
        CreateRecordInDatabase(GetDatabaseInner(orders, false), 0);
    });
    ASSERT_EQ(read(holding[0], &c, 1), 1);
    Go(walk);
    WaitForPlaces(customersStore, 1);
    Go(other);
    Finish(other, "request between the batches");
    Finish(walk, "walk");
    EXPECT_EQ(Records(customers), 3);
    EXPECT_EQ(Records(orders), 1);
    for (int fd : {g_letIn[0], g_letIn[1], holding[0], holding[1]}) close(fd);
}

// The choice of a library lists every library the user may read and lets go of each one it took:
// a page that reads the chosen library after it then holds none that it would wait behind. What
// the page held before stays held.
TEST_F(LibraryOrderTest, ChooserLetsGoOfWhatItRead) {
    MakeItems();
    // The chooser's page only reads (the fixture's request would take the libraries for writing).
    system.SetReadOnly();
    HRequestStores& stores = RequireDBSystem().GetStores();
    GetDatabaseInner(customers, true);
    HDBLibraryRights rights;
    HLibraryRights* wired = GetLibraryRights();
    SetLibraryRights(&rights);
    RunCommand<HDBDatabaseCommand>("Readable", {});
    SetLibraryRights(wired);
    EXPECT_NE(stores.FindLibraryEntry(customers), nullptr);
    EXPECT_EQ(stores.FindLibraryEntry(orders), nullptr);
    EXPECT_EQ(stores.FindLibraryEntry(items), nullptr);
}

}  // namespace
