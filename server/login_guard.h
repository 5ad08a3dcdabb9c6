// Refusing password guessing: the wrong passwords of the last minutes per account and per client
// address, and the refusals they started, in one small text file that every request process
// shares. A change takes the file's lock (a companion file "<path>.lock"), reads the file and
// rewrites it whole (temporary, sync, rename); a reader needs no lock, since the rename shows
// either the old content or the new.
//
// File: one line per entry, "<kind> <key> <seconds>\n": kind "F" a wrong password at that time,
// "R" a refusal until that time. Keys: "a:" and the account's name for the login, "i:" and the
// client address. Lines that do not read so are dropped at the next rewrite.
#pragma once

#include <cstdint>
#include <string>

// The guard's file in the data folder.
inline constexpr char kLoginGuardFileName[] = "logins";

class HLoginGuard {
public:
    static constexpr int32_t kAccountLimit = 5;     // wrong passwords of one account
    static constexpr int32_t kAddressLimit = 20;    // wrong passwords from one address
    static constexpr int64_t kWindowSeconds = 600;  // that count when they fall within
    static constexpr int64_t kRefusalSeconds = 600; // how long the refusal then lasts
    // More failure lines than this are not kept (the oldest go): a flood of addresses cannot
    // make every login rewrite a large file.
    static constexpr size_t kMaxEntries = 4000;

    // path: the file (its folder must exist for anything to be counted).
    explicit HLoginGuard(std::string path) : m_path(std::move(path)) {}

    // Whether a login for the account (empty: none named yet) or from the address (empty:
    // unknown) is refused at now.
    bool IsRefused(const std::string& account, const std::string& address, int64_t now) const;
    // Counts a wrong password for the account (empty: an account that names nobody) and the
    // address (empty: unknown). True when it starts a refusal of either, so that the caller
    // records the start once. A file that cannot be locked or written counts nothing (false).
    bool CountFailure(const std::string& account, const std::string& address, int64_t now);
    // After a login that passed: the account's wrong passwords are forgotten (nothing is written
    // when it has none).
    void Forget(const std::string& account);

    // An account or address as kept in the file: bytes other than letters, digits, '.', ':' and
    // '-' become '_', so that no text of the client can break a line or a field.
    static std::string KeyText(const std::string& address);

private:
    std::string m_path;
};
