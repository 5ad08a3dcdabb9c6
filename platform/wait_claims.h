// A board of claims that waiting processes put up in a folder every process of the program
// shares: what each one holds and waits for, so that others can see a circle of waits.
//
// A claim is a small file, locked with an open file description record lock for as long as its
// claimant keeps it. The kernel drops the lock with the claimant's descriptor, also when it is
// killed, so a claim nobody keeps reads as gone (and is removed by whoever finds it): a dead
// waiter never speaks for a live one. A claim is written whole under a hidden name and then
// renamed into place with its lock held, so a reader never sees it half written or unlocked.
// Processes forked while a claim is up share its lock: fork before posting.
//
// The folder is the board's own: a folder of this process's user, not a symbolic link. Only
// regular files named as claims are read (never blocking on one) or removed; anything else there
// is left alone.
#pragma once

#include <string>
#include <vector>

namespace platform {

class WaitClaim {
public:
    WaitClaim() = default;
    WaitClaim(const WaitClaim&) = delete;
    WaitClaim& operator=(const WaitClaim&) = delete;
    ~WaitClaim() { Withdraw(); }

    // Puts text up as this process's claim in folder (made when missing), in place of the one
    // it had. False, with nothing up and errno saying why, when the claim cannot be written or
    // locked, or the folder is a link or another user's.
    bool Post(const char* folder, const std::string& text);
    bool IsPosted() const { return m_fd >= 0; }
    // The claim's name among the others in its folder (empty when none is up).
    const std::string& GetName() const { return m_name; }
    // Takes the claim down; nothing when none is up.
    void Withdraw();

    struct Posted {
        std::string name;
        std::string text;
    };
    // The claims kept in folder now, this process's own among them; the ones no process keeps
    // any more are removed (a claim whose lock cannot be probed counts as kept). Empty when the
    // folder is missing, cannot be read, or is refused as above.
    static std::vector<Posted> ReadKept(const char* folder);

private:
    int m_fd = -1;
    int m_board = -1;  // the folder it was posted in
    std::string m_name;
};

// The identity of the file that path names now (its device and inode), the same for every
// spelling of the path; empty when it cannot be read.
std::string FileIdentity(const char* path);

}  // namespace platform
