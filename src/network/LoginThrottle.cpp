/*
 * Limits how often logins are checked per address, joining a credit that refills with time to a
 * wait that grows with refused logins. The caller asks WaitMs, calls Start once it gives 0 and
 * reports the result to Finish. All three go through at(), which finds or creates the address's
 * record and brings it up to date first.
 */
#include "network/LoginThrottle.h"

#include "platform/Cp1252.h"

#include <algorithm>

namespace orvane {

namespace {

// The address that further addresses share once MaxAddressesKept are kept;
// no client has an empty address.
const std::string kSharedAddress;

} // namespace

LoginThrottle::Address& LoginThrottle::at(const std::string& address, int64_t nowMs)
{
    if (m_addresses.size() >= MaxAddressesKept && !m_addresses.count(address))
        forget(nowMs);
    const bool room = m_addresses.size() < MaxAddressesKept || m_addresses.count(address);
    const auto [it, added] = m_addresses.try_emplace(room ? address : kSharedAddress);
    Address& a = it->second;
    if (added)
        a.refilledMs = nowMs;
    // Credit grows by the time passed, up to 10000: a record at 2500 seen 3000 ms later holds
    // 5500, enough for five checks. A time earlier than the last one takes nothing away.
    a.creditMs = std::min(Burst * RefillMs, a.creditMs + std::max<int64_t>(0, nowMs - a.refilledMs));
    a.refilledMs = std::max(a.refilledMs, nowMs);
    if (a.failures > 0 && nowMs - a.lastFailureMs > MemoryMs) {
        a.failures = 0;
        a.byName.clear();
        a.notBeforeMs = 0;
    }
    return a;
}

void LoginThrottle::forget(int64_t nowMs)
{
    std::erase_if(m_addresses, [nowMs](const auto& entry) {
        const Address& a = entry.second;
        const bool full = a.creditMs + (nowMs - a.refilledMs) >= Burst * RefillMs;
        const bool accepted = a.lastAcceptedMs >= 0 && nowMs - a.lastAcceptedMs <= MemoryMs;
        // Only a record that holds back nothing may go, since the address would start again with
        // full credit and no failures.
        return full && !accepted && nowMs >= a.notBeforeMs &&
               (a.failures == 0 || nowMs - a.lastFailureMs > MemoryMs);
    });
}

int64_t LoginThrottle::WaitMs(const std::string& Address, int64_t NowMs)
{
    const LoginThrottle::Address& a = at(Address, NowMs);
    return std::max<int64_t>({0, RefillMs - a.creditMs, a.notBeforeMs - NowMs});
}

void LoginThrottle::Start(const std::string& Address, int64_t NowMs)
{
    LoginThrottle::Address& a = at(Address, NowMs);
    a.creditMs = std::max<int64_t>(0, a.creditMs - RefillMs);
}

void LoginThrottle::Finish(const std::string& Address, std::string_view UserName, bool Accepted, int64_t NowMs)
{
    LoginThrottle::Address& a = at(Address, NowMs);
    std::string name = toUpperCp1252(UserName);
    if (name.size() > MaxNameKept || (!a.byName.count(name) && a.byName.size() >= MaxNamesPerAddress))
        name.clear();
    if (Accepted) {
        // Only an address of its own is known for it; the shared one is
        // anybody's.
        const auto shared = m_addresses.find(kSharedAddress);
        if (shared == m_addresses.end() || &shared->second != &a)
            a.lastAcceptedMs = NowMs;
        // Failures under the shared name stay: they may be anybody's.
        if (!name.empty()) {
            const auto it = a.byName.find(name);
            if (it != a.byName.end()) {
                // Keeps failures equal to the sum of the counts in byName.
                a.failures -= it->second;
                a.byName.erase(it);
            }
        }
    } else {
        ++a.byName[name];
        ++a.failures;
        a.lastFailureMs = NowMs;
    }
    const int over = a.failures - FreeFailures;
    // The fourth failure gives 1000 << 0, a wait of 1 s; the eighth gives 1000 << 4, 16 s. Capping
    // the shift keeps it in range for any count.
    a.notBeforeMs = over > 0 ? NowMs + std::min<int64_t>(MaxFailureWaitMs, int64_t(1000) << std::min(over - 1, 4)) : 0;
}

int LoginThrottle::Failures(const std::string& Address) const
{
    auto it = m_addresses.find(Address);
    if (it == m_addresses.end())
        it = m_addresses.find(kSharedAddress);
    return it == m_addresses.end() ? 0 : it->second.failures;
}

} // namespace orvane
