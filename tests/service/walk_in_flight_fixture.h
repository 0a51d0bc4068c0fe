#pragma once

// What the tests of the walk with pages in flight share: the client that records the
// walk's flight, what a walk of one page at a time must come to (worked out without a walk
// from the singer's own pages), a singer's list as the walk gives it, and the two held
// against each other.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "listing/listing.h"
#include "ports/clock.h"
#include "sample_service.h"
#include "service/http_client.h"
#include "support/sample_service_env.h"

namespace brelloq {

inline constexpr char kWalkPath[] = "/member/personcenter/loadmore.php";

// The address a page of the walk is asked for at, as the service's counters see it.
std::string PagePath(int page);

// The client as it is, with a record of the walk's flight: "S<page>" for every request
// started, "N<page>" for every answer taken, in order, and the most requests outstanding
// (started, not yet taken nor abandoned) at once.
class RecordingClient final : public HttpClient {
  public:
    explicit RecordingClient(HttpClient& inner) : inner_(inner) {}
    HttpResponse Fetch(const std::string& address) override { return inner_.Fetch(address); }
    std::unique_ptr<HttpFlight> Flight(int width) override {
        return std::make_unique<Recorder>(inner_.Flight(width), *this);
    }

    std::vector<std::string> events;
    int mostOutstanding = 0;

  private:
    class Recorder final : public HttpFlight {
      public:
        Recorder(std::unique_ptr<HttpFlight> inner, RecordingClient& client)
            : inner_(std::move(inner)), client_(client) {}
        void Start(int key, const std::string& address) override {
            client_.events.push_back("S" + std::to_string(key));
            outstanding_.insert(key);
            client_.mostOutstanding =
                std::max(client_.mostOutstanding, static_cast<int>(outstanding_.size()));
            inner_->Start(key, address);
        }
        std::pair<int, HttpResponse> Next() override {
            auto next = inner_->Next();
            client_.events.push_back("N" + std::to_string(next.first));
            outstanding_.erase(next.first);
            return next;
        }
        void Abandon(int key) override {
            outstanding_.erase(key);
            inner_->Abandon(key);
        }
        int InFlight() const override { return inner_->InFlight(); }

      private:
        std::unique_ptr<HttpFlight> inner_;
        RecordingClient& client_;
        std::set<int> outstanding_;
    };

    HttpClient& inner_;
};

// The homepage id of every singer of the repository's fixtures.
std::vector<std::string> FixtureIds();

// What a walk of the singer comes to, when the pages in `failing` fail and every other
// page answers as the service writes it: page n holds works n * pageSize onwards, the page
// after the last work is the end mark. Read one page at a time, in order, as the written
// behaviour says, without a walk. A homepage without the user id's line has the walk ask
// for the pages of an empty user id, which nobody has: page 0 is the end mark.
struct Expected {
    FetchEnd end = FetchEnd::Listed;
    std::vector<Recording> rows;
    bool rowsKnown = true;  // every name plain, every work with its id: the rows are known
    int pagesRead = 0;
    std::vector<int> failed;
    bool stoppedEarly = false;
};

Expected Expect(const sample::Singer& singer, const std::set<int>& failing = {});

struct Listed {
    FetchOutcome outcome;
    int requests = 0;  // song-list pages the service was asked for (a retry counts once)
    std::vector<std::string> events;
    int mostOutstanding = 0;
};

// The singer's list, from its homepage, with the client that records the walk's flight; the
// walk's waits on `clock`, or on a real clock without it.
Listed List(const std::string& homepageId, Clock* clock = nullptr);

// The walk of the singer (the service set up as it is) against the expectation.
void ExpectAsExpected(const sample::Singer& singer, const Expected& expected,
                      const std::string& what, const Listed& listed);

// The same, for a fixture singer, its pages in `failing` failing.
void ExpectAsExpected(const std::string& homepageId, const std::set<int>& failing,
                      const std::string& what);

// The singers of 1, 7, 20 and 30 works a page.
struct PageSizeCase {
    const char* id;
    int pageSize;
};
inline constexpr PageSizeCase kPageSizes[] = {
    {"20000014", 1}, {"20000015", 7}, {"20000004", 20}, {"20000016", 30}};

class WalkInFlight : public testing::SampleServiceTest {};

}  // namespace brelloq
