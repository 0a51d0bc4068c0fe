// The sample service's settings: the rules that bend its answers, and its counters.

#include <algorithm>

#include "service_impl.h"

namespace brelloq::sample {

// Adds a rule that lasts until ClearFaults. Rules only accumulate here, and the tests expect the
// latest rule whose prefix matches a request target to decide that request's answer.
void SampleService::SetFault(std::string pathPrefix, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back({.prefix = std::move(pathPrefix), .fault = fault});
}

// Adds a rule with a countdown in `remaining`. The tests expect it to wear off after `times`
// answers, with the count shared by parallel requests. A count of zero or less adds no rule at
// all.
void SampleService::SetFault(std::string pathPrefix, Fault fault, int times) {
    if (times <= 0) {
        return;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back({.prefix = std::move(pathPrefix), .fault = fault, .remaining = times});
}

// A redirect is stored as one more rule, so it competes with faults by the same prefix matching.
// The tests expect `location` to be sent as given, whatever its scheme.
void SampleService::SetRedirect(std::string pathPrefix, std::string location, int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back(
        {.prefix = std::move(pathPrefix), .location = std::move(location), .status = status});
}

// A scripted answer is also just one more prefix rule.
void SampleService::SetAnswer(std::string pathPrefix, Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back({.prefix = std::move(pathPrefix), .script = std::move(script)});
}

void SampleService::SetMediaRevision(const std::string& workId, int revision) {
    std::lock_guard lock(impl_->mutex);
    // Copy-on-write: the map is copied, changed and swapped in. Any holder of the previous shared
    // pointer keeps seeing an unchanged map.
    auto fresh = std::make_shared<std::map<std::string, int>>(*impl_->revisions);
    (*fresh)[workId] = revision;
    impl_->revisions = std::move(fresh);
}

void SampleService::SetValidators(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->validators = on;
}

void SampleService::SetDelay(std::string pathPrefix, std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delays.push_back({std::move(pathPrefix), delay});
}

void SampleService::SetRetryAfter(int seconds) {
    std::lock_guard lock(impl_->mutex);
    // The tests expect 0 to be sent as a Retry-After of "0", and ClearFaults restores kRetryAfter.
    impl_->retryAfter = std::chrono::seconds(seconds);
}

void SampleService::SetRangeSupport(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->rangeSupport = on;
}

// Puts every setting back to its start: no rules or delays, the default Retry-After, range support
// as the options give it, validators on and no media revisions. Counters are left alone;
// ResetCounters clears those.
void SampleService::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
    impl_->delays.clear();
    impl_->retryAfter = kRetryAfter;
    impl_->rangeSupport = impl_->options.rangeSupport;
    impl_->validators = true;
    impl_->revisions = std::make_shared<std::map<std::string, int>>();
}

std::size_t SampleService::MediaSize(const std::string& workId) const {
    // The pointer is copied under the lock and the catalogue is read after the lock is released;
    // the catalogue behind it is const.
    std::shared_ptr<const Catalogue> snapshot;
    {
        std::lock_guard lock(impl_->mutex);
        snapshot = impl_->catalogue;
    }
    if (const auto found = snapshot->byWorkId.find(workId); found != snapshot->byWorkId.end()) {
        return MediaSizeOf(found->second.singer->works[found->second.index]);
    }
    // A work id that is not in the catalogue has no media, except "sample", which gets the bundled
    // sample audio's size.
    return workId == "sample" ? SampleMp3().size() : 0;
}

std::string SampleService::Media(const std::string& workId) const {
    // A work without a set revision uses revision 0. The revision only goes into the key passed to
    // MediaBody; the length still comes from MediaSize.
    int revision = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (const auto r = impl_->revisions->find(workId); r != impl_->revisions->end()) {
            revision = r->second;
        }
    }
    return MediaBody(MediaKey(workId, revision), MediaSize(workId));
}

// Counts logged targets that start with `pathPrefix`; an empty prefix matches every one of them.
int SampleService::RequestCount(std::string_view pathPrefix) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(
        std::count_if(impl_->requests.begin(), impl_->requests.end(),
                      [&](const std::string& target) { return target.starts_with(pathPrefix); }));
}

// Returned by value, so callers read the copy without holding the lock.
std::vector<std::string> SampleService::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<ScriptedRequest> SampleService::RequestLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requestLog;
}

int SampleService::ConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->connections.size());
}

// Clears only the request log and the connection counters. Rules and settings stay, so the tests
// call this right after setting a fault to count only the requests that follow.
void SampleService::ResetCounters() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
    impl_->requestLog.clear();
    impl_->connections.clear();
}

}  // namespace brelloq::sample
