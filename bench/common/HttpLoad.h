#pragma once

#include "CalenData.h"
#include "Stats.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace httplib {
class Client;
}

namespace qvbench {

// One keep-alive connection to 127.0.0.1:port with TCP_NODELAY, as a client of ours would hold.
class HttpConnection {
public:
    explicit HttpConnection(int port);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Raises unless the reply is 200; returns the reply's body.
    std::string Post(const std::string& path, const std::string& body,
                     const std::string& token = {});
    std::string Get(const std::string& path);

private:
    std::unique_ptr<httplib::Client> client_;
};

struct Request {
    std::string method = "POST";
    std::string path;
    std::string body;
    std::string token;
};

std::string Send(HttpConnection& connection, const Request& request);

struct LoadResult {
    double perSecond = 0;
    Samples latencies;
    long long failures = 0;
};

// `clients` threads, each on its own connection, send the request back to back for `seconds`.
LoadResult Load(int port, const Request& request, int clients, double seconds);

// The body with which a client opens the month through a provider.
std::string MonthRequestBody(const MonthKey& key);

} // namespace qvbench
