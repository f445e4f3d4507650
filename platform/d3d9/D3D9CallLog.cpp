#include "D3D9CallLog.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "D3D9TestHooks.h"

namespace vxd3d9 {

namespace {

struct Injection {
    std::string method;
    int remaining;
    HRESULT result;
};

// Calls come from any thread that makes or uses resources; one lock keeps
// the log, the counts and the injections whole.
struct LogState {
    std::mutex mutex;
    std::atomic<bool> logging{false};
    std::vector<CallRecord> log;
    std::map<std::string, size_t, std::less<>> counts;  // by full and by short name
    // The counts each name's memory goes to (map nodes stay put): a frame
    // makes thousands of calls, and two name look-ups each were a part of
    // it worth saving. The full name is compared again on a hit, so a name
    // at memory another one had is still counted as itself.
    struct Slots {
        const std::string* name;
        size_t* full;
        size_t* shortName;  // null when the short name is the full one
    };
    std::unordered_map<const char*, Slots> byMemory;
    std::vector<Injection> injections;
    // Their number, read without the lock: calls made while none is pending
    // (all of them outside the tests) do not queue for it.
    std::atomic<size_t> pending{0};
};

LogState& State() {
    static LogState state;
    return state;
}

const char* ShortName(const char* method) {
    const char* colon = std::strrchr(method, ':');
    return colon ? colon + 1 : method;
}

bool Matches(const std::string& wanted, const char* method) {
    return wanted == method || wanted == ShortName(method);
}

}  // namespace

bool CallLoggingOn() {
    return State().logging.load(std::memory_order_relaxed);
}

void RecordCall(const char* method, std::string arguments, HRESULT result) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto known = s.byMemory.find(method);
    if (known == s.byMemory.end() || std::strcmp(known->second.name->c_str(), method) != 0) {
        // Names are looked up as they are; only a first call makes a key.
        auto slot = [&s](std::string_view name) {
            auto it = s.counts.find(name);
            if (it == s.counts.end()) it = s.counts.emplace(std::string(name), 0).first;
            return it;
        };
        const auto full = slot(method);
        size_t* shortName = std::strcmp(method, ShortName(method)) != 0 ? &slot(ShortName(method))->second : nullptr;
        known = s.byMemory.insert_or_assign(method, LogState::Slots{&full->first, &full->second, shortName}).first;
    }
    ++*known->second.full;
    if (known->second.shortName) ++*known->second.shortName;
    if (s.logging) s.log.push_back(CallRecord{method, std::move(arguments), result});
}

HRESULT TakeInjectedFailure(const char* method) {
    LogState& s = State();
    if (s.pending.load(std::memory_order_acquire) == 0) return S_OK;
    std::lock_guard<std::mutex> lock(s.mutex);
    HRESULT fired = S_OK;
    for (size_t i = 0; i < s.injections.size();) {
        Injection& inj = s.injections[i];
        if (Matches(inj.method, method) && --inj.remaining <= 0) {
            if (fired == S_OK) fired = inj.result;
            s.injections.erase(s.injections.begin() + long(i));
            continue;
        }
        ++i;
    }
    s.pending.store(s.injections.size(), std::memory_order_release);
    return fired;
}

void SetCallLogging(bool on) {
    State().logging = on;
}

void ClearCallLog() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
    s.byMemory.clear();
    s.counts.clear();
}

const std::vector<CallRecord>& CallLog() {
    return State().log;
}

size_t CallCount(const std::string& method) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.counts.find(method);
    return it == s.counts.end() ? 0 : it->second;
}

void InjectFailure(const std::string& method, int nthCall, HRESULT result) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injections.push_back(Injection{method, nthCall < 1 ? 1 : nthCall, result});
    s.pending.store(s.injections.size(), std::memory_order_release);
}

void ClearInjectedFailures() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injections.clear();
    s.pending.store(0, std::memory_order_release);
}

size_t PendingInjectedFailures() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.injections.size();
}

}  // namespace vxd3d9
