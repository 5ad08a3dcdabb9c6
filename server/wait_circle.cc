#include "server/wait_circle.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

std::string LowerStorePath(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The number of "<digits><suffix>" (suffix lower-case); -1 when text is not that.
int32_t StoreNumberBefore(const std::string& text, const char* suffix) {
    const std::string end = suffix;
    if (text.size() <= end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) return -1;
    const std::string digits = text.substr(0, text.size() - end.size());
    if (digits.size() > 9) return -1;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    return static_cast<int32_t>(std::atol(digits.c_str()));
}

void WriteClaimedStore(std::ostringstream& out, const char* key, const HClaimedStore& store) {
    out << key << ' ' << (store.writer ? 'w' : 'r') << ' ' << store.order.kind << ' ' << store.order.number << ' '
        << store.identity << '\n';
}

bool ReadClaimedStore(std::istringstream& line, HClaimedStore& store) {
    std::string mode;
    if (!(line >> mode >> store.order.kind >> store.order.number >> store.identity)) return false;
    if (mode != "w" && mode != "r") return false;
    store.writer = mode == "w";
    return !store.identity.empty();
}

// Whether a, waiting, stands still until b moves: b holds what a waits for in a mode that
// conflicts, or b stands before a in the line of the same store (holders' places: a reader
// waits for earlier writers only, a writer for every earlier place).
bool ClaimWaitsFor(const HWaitClaimContent& a, const HWaitClaimContent& b) {
    for (const HClaimedStore& held : b.held)
        if (held.identity == a.awaited.identity && (a.awaited.writer || held.writer)) return true;
    return b.awaited.identity == a.awaited.identity && a.place != 0 && b.place != 0 && b.place < a.place &&
           (a.awaited.writer || b.awaited.writer);
}

bool ClaimIsOutOfOrder(const HWaitClaimContent& claim) {
    for (const HClaimedStore& held : claim.held)
        if (held.order.ComesAfter(claim.awaited.order)) return true;
    return false;
}

bool ClaimArrivedBefore(const HWaitClaimContent& a, const HWaitClaimContent& b) {
    return a.arrival != b.arrival ? a.arrival < b.arrival : a.name < b.name;
}

}  // namespace

HStoreOrder StoreOrderOf(const std::string& relativePath) {
    const std::string path = LowerStorePath(relativePath);
    if (path == "dbuser.odb") return {kUsersStoreOrder, 0};
    if (path == "db.odb") return {kMainStoreOrder, 0};
    if (path.rfind("users/", 0) == 0 && path.find('/', 6) == std::string::npos && path.size() > 10 &&
        path.compare(path.size() - 4, 4, ".odb") == 0)
        return {kOwnStoreOrder, 0};
    if (path.rfind("db/", 0) == 0) {
        const int32_t number = StoreNumberBefore(path.substr(3), ".qel");
        if (number >= 0) return {kLibraryStoreOrder, number};
    }
    return {};
}

std::string FormatWaitClaim(const HWaitClaimContent& claim) {
    std::ostringstream out;
    out << "arrival " << claim.arrival << '\n' << "place " << claim.place << '\n';
    WriteClaimedStore(out, "wait", claim.awaited);
    for (const HClaimedStore& held : claim.held) WriteClaimedStore(out, "hold", held);
    out << "end\n";
    return out.str();
}

bool ParseWaitClaim(const std::string& text, HWaitClaimContent& out) {
    std::istringstream lines(text);
    std::string line;
    bool arrival = false, place = false, awaited = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "arrival") {
            arrival = static_cast<bool>(words >> out.arrival);
        } else if (key == "place") {
            place = static_cast<bool>(words >> out.place);
        } else if (key == "wait") {
            awaited = ReadClaimedStore(words, out.awaited);
        } else if (key == "hold") {
            HClaimedStore held;
            if (!ReadClaimedStore(words, held)) return false;
            out.held.push_back(std::move(held));
        } else if (key == "end") {
            return arrival && place && awaited;
        } else {
            return false;
        }
    }
    return false;  // cut short
}

bool MustGiveUpWaiting(const HWaitClaimContent& self, const std::vector<HWaitClaimContent>& others) {
    // A circle in which self is the one to give up passes only through claims that would not be
    // chosen before it: when self is out of order, those in order and those out of order that
    // came earlier; when it is in order, those in order that came earlier. Such a circle exists
    // when self reaches, through them alone, one that waits for self.
    const bool selfOut = ClaimIsOutOfOrder(self);
    std::vector<const HWaitClaimContent*> allowed;
    for (const HWaitClaimContent& other : others) {
        if (other.name == self.name) continue;
        const bool out = ClaimIsOutOfOrder(other);
        if (selfOut ? (!out || ClaimArrivedBefore(other, self)) : (!out && ClaimArrivedBefore(other, self)))
            allowed.push_back(&other);
    }
    std::vector<const HWaitClaimContent*> reached;
    std::vector<bool> seen(allowed.size(), false);
    auto reach = [&](const HWaitClaimContent& from) {
        for (size_t i = 0; i < allowed.size(); ++i)
            if (!seen[i] && ClaimWaitsFor(from, *allowed[i])) {
                seen[i] = true;
                reached.push_back(allowed[i]);
            }
    };
    reach(self);
    for (size_t next = 0; next < reached.size(); ++next) {
        if (ClaimWaitsFor(*reached[next], self)) return true;
        reach(*reached[next]);
    }
    return false;
}
