// CurlHttpClient against a real HTTP server on 127.0.0.1: the reply's content type,
// the body limit of each request, the redirect policy, time-outs, and a destructor
// that does not wait for a stalled server.
#include "launcher/platform/curl_http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <zlib.h>

#include "tools/update-server/loopback_http_server.h"

namespace zevo {
namespace {

using tools::HttpReply;
using tools::HttpRequest;
using tools::LoopbackHttpServer;
using namespace std::chrono_literals;

// Each test gets its own loopback server and client. serve() chooses the reply from the path, so a
// test names its scenario in the URL, and fetch() turns the callback into a return value.
class CurlHttpClientTest : public ::testing::Test {
 protected:
  // /xml (an XML reply), /bytes/N (N bytes), /redirect/N (N redirects, then /xml),
  // /to-file (a redirect to a file: URL), /stall (a few bytes, then nothing), /missing.
  HttpReply serve(const HttpRequest& request) {
    HttpReply reply;
    const std::string& path = request.path;
    if (path == "/xml" || path == "/redirect/0") {
      reply.contentType = "application/xml; charset=utf-8";
      reply.body = "<updates/>";
    } else if (path.rfind("/bytes/", 0) == 0) {
      reply.body = std::string(std::stoul(path.substr(7)), 'x');
    } else if (path.rfind("/redirect/", 0) == 0) {
      reply.status = 302;
      // Position 10 is just past "/redirect/", so "/redirect/5" points to "/redirect/4" and five
      // redirects come before the XML.
      reply.headers.emplace_back("Location", "/redirect/" + std::to_string(std::stoi(path.substr(10)) - 1));
    } else if (path == "/to-file") {
      reply.status = 302;
      reply.headers.emplace_back("Location", "file:///etc/passwd");
    } else if (path == "/gzip" || path == "/deflate" || path == "/gzip-bomb") {
      // Compressed whatever the request asked for, as some servers do.
      for (const auto& [name, value] : request.headers)
        if (name == "Accept-Encoding") {
          std::lock_guard<std::mutex> lock(acceptMutex);
          acceptEncoding = value;
        }
      reply.contentType = "application/xml";
      // 1048577 spaces, one byte over 1 MiB once unpacked but tiny when compressed, so a limit of
      // 1048576 is passed only if unpacked bytes are counted.
      std::string plain = path == "/gzip-bomb" ? std::string((1u << 20) + 1, ' ') : "<updates version=\"1\"/>";
      // HTTP's "deflate" coding is the zlib format, hence 15 and not raw deflate; 31 is 15 plus
      // 16, which asks zlib for a gzip wrapper.
      reply.body = compress(plain, path == "/deflate" ? 15 : 31);
      reply.headers.emplace_back("Content-Encoding", path == "/deflate" ? "deflate" : "gzip");
    } else if (path == "/stall") {
      reply.body = "<updates>";
      reply.sendLength = false;
      reply.stallAfter = 3;
    } else {
      reply.status = 404;
    }
    return reply;
  }
  std::string url(const std::string& path) const { return "http://" + server.hostPort() + path; }
  // zlib's deflate; windowBits 31 writes the gzip format, 15 the zlib one.
  static std::string compress(const std::string& in, int windowBits) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so one deflate() call with Z_FINISH can write
    // everything without a loop; the string is then cut to total_out.
    std::string out(deflateBound(&z, uLong(in.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

  // One request through the worker, waited for.
  HttpResponse fetch(CurlHttpClient& client, const std::string& path, std::size_t limit,
                     std::chrono::milliseconds timeout = 20s) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<HttpResponse> got;
    // The callback runs on the worker and writes to these locals by reference. It notifies while
    // holding the mutex, so the waiter cannot return and destroy `cv` before notify_one is over.
    client.get(url(path), timeout, limit, [&](HttpResponse r) {
      std::lock_guard<std::mutex> lock(mutex);
      got = std::move(r);
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a reply that comes before the wait starts. 60 s is well past the
    // default 20 s, so a slow transfer reports its own time-out first.
    cv.wait_for(lock, 60s, [&] { return got.has_value(); });
    return got.value_or(HttpResponse{false, 0, {}, "no answer", {}});
  }

  std::mutex acceptMutex;
  std::string acceptEncoding;  // what the last compressed request asked for (under acceptMutex)
  std::string askedEncoding() {
    std::lock_guard<std::mutex> lock(acceptMutex);
    return acceptEncoding;
  }
  // Declared after the mutex and string that serve() uses and before the client. Destruction runs
  // in reverse, so the client joins its workers while the server still exists.
  LoopbackHttpServer server{[this](const HttpRequest& r) { return serve(r); }};
  CurlHttpClient client;
};

TEST_F(CurlHttpClientTest, GivesTheBodyStatusAndContentType) {
  HttpResponse r = fetch(client, "/xml", HttpClient::kDefaultMaxBodyBytes);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<updates/>");
  EXPECT_EQ(r.contentType, "application/xml; charset=utf-8");

  // To libcurl a 404 is a finished transfer: the error comes from runStoppableTransfer's status
  // check, and perform() has stored the status by then.
  HttpResponse missing = fetch(client, "/missing", HttpClient::kDefaultMaxBodyBytes);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.error, "HTTP status 404");
}

TEST_F(CurlHttpClientTest, AcceptsAndUnpacksGzipAndDeflateWithinTheLimit) {
  for (const char* path : {"/gzip", "/deflate"}) {
    HttpResponse r = fetch(client, path, HttpClient::kDefaultMaxBodyBytes);
    EXPECT_TRUE(r.ok) << path << ": " << r.error;
    EXPECT_EQ(r.body, "<updates version=\"1\"/>") << path;
    EXPECT_EQ(askedEncoding(), "gzip, deflate") << path;
  }
  // writeBody refuses the chunk that would pass the limit and sets tooLong, which perform()
  // reports ahead of libcurl's own write error.
  HttpResponse bomb = fetch(client, "/gzip-bomb", 1u << 20);  // about a kilobyte on the wire
  EXPECT_FALSE(bomb.ok);
  EXPECT_EQ(bomb.error, "reply longer than 1048576 bytes");
}

TEST_F(CurlHttpClientTest, EachRequestHasItsOwnBodyLimit) {
  struct Case {
    const char* path;
    std::size_t limit;
    bool ok;
  };
  // The limit is inclusive: 1048576 bytes fit 1u << 20, 1048577 do not. 2000000 bytes pass under
  // 16u << 20, so no fixed 1 MiB cap applies, and an empty reply fits a limit of 0.
  for (const Case& c : {Case{"/bytes/1048576", 1u << 20, true}, Case{"/bytes/1048577", 1u << 20, false},
                        Case{"/bytes/2000000", 16u << 20, true}, Case{"/bytes/0", 0, true}}) {
    SCOPED_TRACE(c.path);
    HttpResponse r = fetch(client, c.path, c.limit);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
      EXPECT_EQ(r.body.size(), std::stoul(std::string(c.path).substr(7)));
    } else {
      EXPECT_EQ(r.error, "reply longer than " + std::to_string(c.limit) + " bytes");
    }
  }
}

TEST_F(CurlHttpClientTest, FollowsAtMostFiveRedirectsAndOnlyToHttp) {
  HttpResponse five = fetch(client, "/redirect/5", HttpClient::kDefaultMaxBodyBytes);
  EXPECT_TRUE(five.ok) << five.error;
  EXPECT_EQ(five.body, "<updates/>");
  HttpResponse six = fetch(client, "/redirect/6", HttpClient::kDefaultMaxBodyBytes);
  EXPECT_FALSE(six.ok);
  EXPECT_NE(six.error.find("redirect"), std::string::npos) << six.error;
  HttpResponse file = fetch(client, "/to-file", HttpClient::kDefaultMaxBodyBytes);
  EXPECT_FALSE(file.ok);
  EXPECT_TRUE(file.body.empty());
  // The transfer policy refuses the scheme of a first URL as well as that of a redirect.
  EXPECT_FALSE(CurlHttpClient::getNow("file:///etc/passwd", 5s).ok);
}

TEST_F(CurlHttpClientTest, AStalledReplyTimesOut) {
  HttpResponse r = fetch(client, "/stall", HttpClient::kDefaultMaxBodyBytes, 300ms);
  EXPECT_FALSE(r.ok);
  // Leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(r.error.find("imed out"), std::string::npos) << r.error;
}

TEST_F(CurlHttpClientTest, DestroyingTheClientEndsStalledTransfersAtOnceWithoutAnAnswer) {
  auto doomed = std::make_unique<CurlHttpClient>();
  std::atomic<int> answers{0};
  for (int i = 0; i < 3; ++i)
    doomed->get(url("/stall"), 60s, HttpClient::kDefaultMaxBodyBytes, [&](HttpResponse) { ++answers; });
  std::this_thread::sleep_for(200ms);  // the transfers reach the stall
  auto before = std::chrono::steady_clock::now();
  // The destructor flags and wakes all three workers before joining the first, so their waits do
  // not add up. A poll round may last kPollMs, 1000 ms, so ending within a second depends on the
  // wake.
  doomed.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // not the 60-second time-out
  // The workers are joined by now, so no callback can still raise the count.
  EXPECT_EQ(answers.load(), 0);
}

}  // namespace
}  // namespace zevo
