// Requests in flight together on the client: a thread per request in flight (at most the
// flight's width), each on a pooled transfer, so each keeps its connection alive for the
// next request, and the whole client's CancelAll reaches them as it reaches any request.
// And the flight that asks for nothing ahead.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

#include "service/curl_transfer.h"
#include "service/http_client.h"

namespace brelloq {

class CurlHttpClient::CurlFlight final : public HttpFlight {
  public:
    CurlFlight(CurlHttpClient& client, int width)
        : client_(client), width_(static_cast<std::size_t>(std::max(width, 1))) {}

    ~CurlFlight() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            waiting_.clear();
            for (const auto& request : running_) {
                AbandonLocked(*request);
            }
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    void Start(int key, const std::string& address) override {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::make_shared<Request>(Request{key, address}));
        // A thread for every waiting request that no idle thread will take, up to the width.
        if (waiting_.size() > static_cast<std::size_t>(idleThreads_) && threads_.size() < width_) {
            threads_.emplace_back([this] { Work(); });
        }
        changed_.notify_all();
    }

    std::pair<int, HttpResponse> Next() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ended_.empty(); });
        auto next = std::move(ended_.front());
        ended_.pop_front();
        return next;
    }

    void Abandon(int key) override {
        std::lock_guard lock(mutex_);
        const auto hasKey = [key](const auto& request) { return request->key == key; };
        waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), hasKey), waiting_.end());
        for (const auto& request : running_) {
            if (request->key == key) {
                AbandonLocked(*request);
            }
        }
        ended_.erase(std::remove_if(ended_.begin(), ended_.end(),
                                    [key](const auto& ended) { return ended.first == key; }),
                     ended_.end());
    }

    int InFlight() const override {
        std::lock_guard lock(mutex_);
        const auto live = std::count_if(running_.begin(), running_.end(),
                                        [](const auto& request) { return !request->abandoned; });
        return static_cast<int>(waiting_.size() + ended_.size()) + static_cast<int>(live);
    }

  private:
    struct Request {
        int key = 0;
        std::string address;
        bool abandoned = false;
        Transfer* transfer = nullptr;  // while it runs on one
    };

    void AbandonLocked(Request& request) {
        request.abandoned = true;
        if (request.transfer != nullptr) {
            CurlHttpClient::Abandon(*request.transfer);
        }
    }

    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idleThreads_;
            changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
            --idleThreads_;
            if (waiting_.empty()) {
                return;  // closing
            }
            const std::shared_ptr<Request> request = waiting_.front();
            waiting_.pop_front();
            running_.push_back(request);
            lock.unlock();

            HttpResponse response = Run(*request);

            lock.lock();
            running_.erase(std::find(running_.begin(), running_.end(), request));
            if (!request->abandoned) {
                ended_.emplace_back(request->key, std::move(response));
                changed_.notify_all();
            }
        }
    }

    // One request, as Fetch makes it, with its transfer known to Abandon while it runs.
    HttpResponse Run(Request& request) {
        HttpResponse response;
        if (!client_.Allowed(request.address, response.error)) {
            return response;
        }
        std::unique_ptr<Transfer> transfer = client_.Borrow();
        if (transfer == nullptr) {
            response.error = "cancelled";
            return response;
        }
        {
            std::lock_guard lock(mutex_);
            request.transfer = transfer.get();
            if (request.abandoned) {
                CurlHttpClient::Abandon(*transfer);
            }
        }
        response = client_.FetchOn(*transfer, request.address);
        {
            std::lock_guard lock(mutex_);
            request.transfer = nullptr;
        }
        client_.Return(std::move(transfer));
        return response;
    }

    CurlHttpClient& client_;
    const std::size_t width_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Request>> waiting_;   // started, not yet on a thread
    std::vector<std::shared_ptr<Request>> running_;  // on a thread
    std::deque<std::pair<int, HttpResponse>> ended_;
    std::vector<std::thread> threads_;
    int idleThreads_ = 0;
    bool closing_ = false;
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
