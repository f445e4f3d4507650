#include "D3D9CallLog.h"

#include <cstring>
#include <map>
#include <vector>

#include "D3D9TestHooks.h"

namespace vxd3d9 {

namespace {

struct Injection {
    std::string method;
    int remaining;
    HRESULT result;
};

struct LogState {
    bool logging = false;
    std::vector<CallRecord> log;
    std::map<std::string, size_t> counts;  // by full and by short name
    std::vector<Injection> injections;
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
    return State().logging;
}

void RecordCall(const char* method, std::string arguments, HRESULT result) {
    LogState& s = State();
    ++s.counts[method];
    if (std::strcmp(method, ShortName(method)) != 0) ++s.counts[ShortName(method)];
    if (s.logging) s.log.push_back(CallRecord{method, std::move(arguments), result});
}

HRESULT TakeInjectedFailure(const char* method) {
    LogState& s = State();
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
    return fired;
}

void SetCallLogging(bool on) {
    State().logging = on;
}

void ClearCallLog() {
    State().log.clear();
    State().counts.clear();
}

const std::vector<CallRecord>& CallLog() {
    return State().log;
}

size_t CallCount(const std::string& method) {
    const LogState& s = State();
    auto it = s.counts.find(method);
    return it == s.counts.end() ? 0 : it->second;
}

void InjectFailure(const std::string& method, int nthCall, HRESULT result) {
    State().injections.push_back(Injection{method, nthCall < 1 ? 1 : nthCall, result});
}

void ClearInjectedFailures() {
    State().injections.clear();
}

size_t PendingInjectedFailures() {
    return State().injections.size();
}

}  // namespace vxd3d9
