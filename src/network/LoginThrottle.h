#pragma once
// How fast the logins of one client address are checked. Every login counts,
// accepted or refused: an address may have Burst logins checked at once,
// then one a second. Refused logins count against the user name they tried;
// once an address has more than FreeFailures of them, each further login of
// that address waits 1 s, 2 s, 4 s, 8 s and then 16 s after the answer to
// the one before. An accepted login clears the failures of its own user
// name only, so logging in as one user between guesses at another changes
// nothing. An address's failures are forgotten after MemoryMs without one.
//
// Times are milliseconds of a monotonic clock that the caller passes in.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orvane {

class LoginThrottle {
public:
    static constexpr int Burst = 10;
    static constexpr int64_t RefillMs = 1000;
    static constexpr int FreeFailures = 3;
    static constexpr int64_t MaxFailureWaitMs = 16000;
    static constexpr int64_t MemoryMs = 15 * 60 * 1000;
    // User names kept apart per address; failures of further names, and of
    // names longer than MaxNameKept, count under one shared name that no
    // login clears. An address holds at most 64 x 128 bytes of names.
    static constexpr size_t MaxNamesPerAddress = 64;
    static constexpr size_t MaxNameKept = 128;
    // Addresses kept apart (some 10 MB at most with their names): past them,
    // once the idle ones are let go, the logins of further addresses count
    // under one shared address, whose failures make all of them wait. An
    // address with a login accepted within MemoryMs is not let go: an
    // operator's station stays apart from a flood of guessing addresses.
    static constexpr size_t MaxAddressesKept = 1000;

    // Milliseconds until the next login of Address may be checked; 0: now.
    int64_t WaitMs(const std::string& Address, int64_t NowMs);
    // A check of a login of Address starts (call only when WaitMs gave 0).
    void Start(const std::string& Address, int64_t NowMs);
    // The answer of that check for UserName.
    void Finish(const std::string& Address, std::string_view UserName, bool Accepted, int64_t NowMs);
    // The refused logins the address has on record.
    int Failures(const std::string& Address) const;
    // Addresses kept now.
    size_t AddressesKept() const { return m_addresses.size(); }

private:
    struct Address {
        // Logins the address may have checked now, in milliseconds of
        // refill: RefillMs each, at most Burst of them.
        int64_t creditMs = Burst * RefillMs;
        int64_t refilledMs = 0;
        int64_t notBeforeMs = 0;
        int64_t lastFailureMs = 0;
        int64_t lastAcceptedMs = -1;
        int failures = 0;
        std::map<std::string, int> byName;
    };
    Address& at(const std::string& address, int64_t nowMs);
    void forget(int64_t nowMs);

    std::map<std::string, Address> m_addresses;
};

} // namespace orvane
