#include "platform/files/BeforeNameChange.h"

#include <atomic>
#include <thread>

namespace orvane {

namespace {

// Read by the deleting thread's calls too (which leave it alone).
std::atomic<NameChangeAhead> g_ahead{nullptr};
std::atomic<std::thread::id> g_thread{};

} // namespace

void SetBeforeNameChange(NameChangeAhead Ahead)
{
    g_thread.store(std::this_thread::get_id());
    g_ahead.store(Ahead);
}

void BeforeNameChange(std::string_view Native)
{
    const NameChangeAhead ahead = g_ahead.load(std::memory_order_relaxed);
    if (ahead && std::this_thread::get_id() == g_thread.load(std::memory_order_relaxed))
        ahead(Native);
}

} // namespace orvane
