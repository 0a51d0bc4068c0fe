// Requests in flight together on the client, driven by one event loop on the thread that
// drives the flight: the easy handles of up to `width` pooled transfers on the multi handle
// of the first of them, so the requests share its connection cache and one poll, with no
// thread of their own. Each request is a Fetch (an Exchange: redirects, retries, limits);
// requests advance only while the flight's caller is in Start or Next, which is enough:
// what arrives meanwhile waits in the sockets' buffers. CancelAll reaches a flight as it
// reaches any request: the loop's transfer is one the client has lent.
// And the flight that asks for nothing ahead.

#include <algorithm>
#include <deque>

#include "service/curl_transfer.h"
#include "service/http_client.h"

namespace brelloq {

class CurlHttpClient::CurlFlight final : public HttpFlight {
  public:
    CurlFlight(CurlHttpClient& client, int width)
        : client_(client), width_(static_cast<std::size_t>(std::max(width, 1))) {}

    ~CurlFlight() override {
        while (!running_.empty()) {
            Stop(running_.back());
        }
        // The loop's transfer goes back last, so that the next borrower gets it first, with
        // the connections of the whole flight in its cache.
        for (auto& transfer : held_) {
            if (transfer.get() != loop_) {
                client_.Return(std::move(transfer));
            }
        }
        for (auto& transfer : held_) {
            if (transfer != nullptr) {
                client_.Return(std::move(transfer));
            }
        }
    }

    void Start(int key, const std::string& address) override {
        waiting_.emplace_back(key, address);
        Launch();
    }

    std::pair<int, HttpResponse> Next() override {
        while (ended_.empty()) {
            Launch();
            if (!ended_.empty()) {
                break;
            }
            if (running_.empty()) {
                // Nothing in flight: a caller's mistake, answered rather than waited on.
                HttpResponse nothing;
                nothing.error = "nothing in flight";
                return {-1, std::move(nothing)};
            }
            Turn();
        }
        auto next = std::move(ended_.front());
        ended_.pop_front();
        return next;
    }

    void Abandon(int key) override {
        std::erase_if(waiting_, [key](const auto& waiting) { return waiting.first == key; });
        std::erase_if(ended_, [key](const auto& ended) { return ended.first == key; });
        for (std::size_t i = running_.size(); i-- > 0;) {
            if (running_[i].key == key) {
                Stop(running_[i]);
            }
        }
    }

    int InFlight() const override {
        return static_cast<int>(waiting_.size() + running_.size() + ended_.size());
    }

  private:
    struct Running {
        int key = 0;
        std::unique_ptr<Exchange> exchange;
    };

    // Sends waiting requests while fewer than the width run.
    void Launch() {
        while (!waiting_.empty() && running_.size() < width_) {
            auto [key, address] = std::move(waiting_.front());
            waiting_.pop_front();
            HttpResponse refused;
            if (!client_.Allowed(address, refused.error)) {
                ended_.emplace_back(key, std::move(refused));
                continue;
            }
            Transfer* transfer = Lend();
            if (transfer == nullptr) {
                refused.error = "cancelled";
                ended_.emplace_back(key, std::move(refused));
                continue;
            }
            auto exchange = std::make_unique<Exchange>(client_, *transfer, address);
            if (!exchange->Send(*loop_)) {
                Finish(key, std::move(exchange));
                continue;
            }
            running_.push_back({key, std::move(exchange)});
        }
    }

    // One turn of the loop: progress on every request, then a wait for more unless one ended.
    void Turn() {
        if (running_.empty()) {
            return;
        }
        if (client_.cancelled_) {
            while (!running_.empty()) {
                Running request = TakeRunning(running_.size() - 1);
                request.exchange->Ended(*loop_, false, CURLE_ABORTED_BY_CALLBACK);
                Finish(request.key, std::move(request.exchange));
            }
            return;
        }
        int active = 0;
        const bool stalled = curl_multi_perform(loop_->multi, &active) != CURLM_OK;
        bool ended = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(loop_->multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            const auto found = std::find_if(running_.begin(), running_.end(), [&](const auto& r) {
                return r.exchange->OnTransfer().easy == message->easy_handle;
            });
            if (found == running_.end()) {
                continue;
            }
            const CURLcode result = message->data.result;
            Running request = TakeRunning(static_cast<std::size_t>(found - running_.begin()));
            ended = true;
            if (request.exchange->Ended(*loop_, true, result) && request.exchange->Send(*loop_)) {
                running_.push_back(std::move(request));  // a redirect or a retry, under way
            } else {
                Finish(request.key, std::move(request.exchange));
            }
        }
        if (stalled) {
            // The loop cannot go on: what runs ends as a cancelled request would.
            while (!running_.empty()) {
                Running request = TakeRunning(running_.size() - 1);
                request.exchange->Ended(*loop_, false, CURLE_ABORTED_BY_CALLBACK);
                Finish(request.key, std::move(request.exchange));
            }
            return;
        }
        if (!ended && !running_.empty()) {
            curl_multi_poll(loop_->multi, nullptr, 0, kPollMilliseconds, nullptr);
        }
    }

    Running TakeRunning(std::size_t index) {
        Running request = std::move(running_[index]);
        running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
        return request;
    }

    // The request's response, to be returned by Next; its transfer is free for the next one.
    void Finish(int key, std::unique_ptr<Exchange> exchange) {
        Transfer& transfer = exchange->OnTransfer();
        ended_.emplace_back(key, exchange->Take());
        exchange.reset();
        free_.push_back(&transfer);
    }

    // Gives up a running request at once; its transfer is free for the next one.
    void Stop(Running& request) {
        Transfer& transfer = request.exchange->OnTransfer();
        request.exchange->Ended(*loop_, false, CURLE_ABORTED_BY_CALLBACK);
        request.exchange.reset();
        free_.push_back(&transfer);
        running_.erase(running_.begin() + (&request - running_.data()));
    }

    // A transfer for the next request: one the flight holds and no request uses, or one
    // more borrowed from the client (the first becomes the loop). Nothing once cancelled.
    Transfer* Lend() {
        if (client_.cancelled_) {
            return nullptr;
        }
        if (!free_.empty()) {
            Transfer* transfer = free_.back();
            free_.pop_back();
            return transfer;
        }
        std::unique_ptr<Transfer> borrowed = client_.Borrow();
        if (borrowed == nullptr) {
            return nullptr;
        }
        Transfer* transfer = borrowed.get();
        held_.push_back(std::move(borrowed));
        if (loop_ == nullptr) {
            loop_ = transfer;
        }
        return transfer;
    }

    static constexpr int kPollMilliseconds = 1000;  // CancelAll wakes the poll

    CurlHttpClient& client_;
    const std::size_t width_;
    std::deque<std::pair<int, std::string>> waiting_;  // started, not yet sent
    std::vector<Running> running_;                     // sent, on the loop
    std::deque<std::pair<int, HttpResponse>> ended_;   // for Next
    std::vector<std::unique_ptr<Transfer>> held_;      // every transfer borrowed, until the end
    std::vector<Transfer*> free_;                      // those no request uses now
    Transfer* loop_ = nullptr;                         // whose multi handle runs the flight
};

std::unique_ptr<HttpFlight> CurlHttpClient::Flight(int width) {
    return std::make_unique<CurlFlight>(*this, width);
}

namespace {

class SequentialFlight final : public HttpFlight {
  public:
    explicit SequentialFlight(HttpClient& http) : http_(http) {}
    void Start(int key, const std::string& address) override {
        started_.emplace_back(key, address);
    }
    std::pair<int, HttpResponse> Next() override {
        auto [key, address] = std::move(started_.front());
        started_.pop_front();
        return {key, http_.Fetch(address)};
    }
    void Abandon(int key) override {
        std::erase_if(started_, [key](const auto& started) { return started.first == key; });
    }
    int InFlight() const override { return static_cast<int>(started_.size()); }

  private:
    HttpClient& http_;
    std::deque<std::pair<int, std::string>> started_;
};

}  // namespace

std::unique_ptr<HttpFlight> OneAtATime(HttpClient& http) {
    return std::make_unique<SequentialFlight>(http);
}

}  // namespace brelloq
