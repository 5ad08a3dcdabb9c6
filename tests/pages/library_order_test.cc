// Two libraries whose relations read each other, written from both sides at once by forked
// requests: each request takes the library stores in the order of their numbers, so that two of
// them never wait for each other (which only the wait's limit would end, as busy), also while a
// writer of one of them waits in its line.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/relations.h"
#include "server/db_system.h"
#include "server/store_open.h"
#include "tests/model/two_libraries.h"
#include "tests/support/on_request.h"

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
        HObject* inner = GetDatabaseInner(library, true);
        return inner->GetObject("Records")->GetProperty("Count").AsInt();
    }

    int32_t customerCode = 0, orderCode = 0, toOrders = 0, toCustomers = 0;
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

}  // namespace
