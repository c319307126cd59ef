/*
 * Sends one HTTP request repeatedly from several threads and reports throughput, latencies and
 * failures. Load gives each thread its own HttpConnection, and Send routes the request to Get or
 * Post, which both throw on a transport error or a status other than 200. Load counts those
 * exceptions as failures, so a latency sample always belongs to a 200 reply.
 */
#include "HttpLoad.h"

#include "Process.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qvbench {

HttpConnection::HttpConnection(int port)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    // A read that waits 30 seconds ends as an error result, which Checked turns into an exception.
    client_->set_read_timeout(30, 0);
}

// Defined here because the header only declares httplib::Client, and unique_ptr needs the complete
// type to delete it.
HttpConnection::~HttpConnection() = default;

namespace {

std::string Checked(const httplib::Result& result, const std::string& path) {
    // A false result carries no response, so this test must come before the status is read.
    if (!result) {
        throw std::runtime_error(path + ": " + httplib::to_string(result.error()));
    }
    if (result->status != 200) {
        throw std::runtime_error(path + ": " + std::to_string(result->status) + " " +
                                 result->body.substr(0, 200));
    }
    return result->body;
}

} // namespace

std::string HttpConnection::Post(const std::string& path, const std::string& body,
                                 const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) {
        headers.emplace("Authorization", "Bearer " + token);
    }
    return Checked(client_->Post(path.c_str(), headers, body, "application/json"), path);
}

std::string HttpConnection::Get(const std::string& path) {
    return Checked(client_->Get(path.c_str()), path);
}

std::string Send(HttpConnection& connection, const Request& request) {
    // Any method other than "GET" is sent as a POST; the body and token are not used for a GET.
    if (request.method == "GET") {
        return connection.Get(request.path);
    }
    return connection.Post(request.path, request.body, request.token);
}

LoadResult Load(int port, const Request& request, int clients, double seconds) {
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long long> failures{0};
    std::mutex merge;
    Samples all;
    long long total = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            PinCurrentThread(ClientCpus());
            HttpConnection connection(port);
            Samples mine;
            try {
                // A request before the clock starts opens the connection, so connecting is not
                // part of the samples. If it fails it still counts in failures.
                Send(connection, request);
            } catch (const std::exception&) {
                failures.fetch_add(1);
            }
            while (!go.load()) {
                std::this_thread::yield();
            }
            while (!stop.load()) {
                const auto start = std::chrono::steady_clock::now();
                try {
                    Send(connection, request);
                    mine.Add(MicrosSince(start));
                } catch (const std::exception&) {
                    failures.fetch_add(1);
                }
            }
            // Each thread merges once, after its loop, so the lock costs nothing while requests
            // are being timed.
            const std::lock_guard<std::mutex> lock(merge);
            total += static_cast<long long>(mine.Count());
            all.Append(mine);
        });
    }
    // Gives the threads time to connect and send their first request. It is not a barrier: a
    // slower thread simply joins the load later.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    // Read before the joins, while requests in flight still finish and count. With 5000 samples in
    // 2.0 seconds, perSecond is 2500.
    const double elapsed = MicrosSince(start) / 1e6;
    // total and all are read without the lock below, which is sound only after every thread has
    // ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    LoadResult result;
    result.perSecond = static_cast<double>(total) / elapsed;
    result.latencies = all;
    result.failures = failures.load();
    return result;
}

std::string MonthRequestBody(const MonthKey& key) {
    const nlohmann::json body = {
        {"params",
         {{{"name", "PSM_COD_EMPR"}, {"type", "smallint"}, {"value", key.codEmpr}},
          {{"name", "PST_INI_TIPC"}, {"type", "string"}, {"value", key.iniTipc}},
          {{"name", "PSM_COD_TIPC"}, {"type", "smallint"}, {"value", key.codTipc}},
          {{"name", "PDT_FEC_INIC"},
           {"type", "datetime"},
           {"value", key.from.toString(Qt::ISODate).toStdString() + "T00:00:00"}},
          {{"name", "PDT_FEC_FINA"},
           {"type", "datetime"},
           {"value", key.to.toString(Qt::ISODate).toStdString() + "T00:00:00"}}}}};
    return body.dump();
}

} // namespace qvbench
