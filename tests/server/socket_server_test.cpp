/*
 * Runs the real socket server on a loopback port and talks to it over raw connections, covering
 * parsing, limits, deadlines, streams and shutdown. The server asks EchoHandler's screen() about
 * the head first, then its answer() for the full request, and failed() or errorText() supply the
 * text of errors. The fixture runs listen() on its own thread. Tests steer the handler through a
 * gate, counters and the last opened stream. Most time limits are shortened per test, with slack
 * in the checks for a busy machine.
 */
#include "server/socket_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/raw_http.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RawConnection;
using test::requestText;

// A gate that handler calls wait at until the test opens it.
class Gate {
 public:
  // The arrival is counted and announced before blocking, so waitForWaiters() can tell that a
  // worker is held. Once opened the gate stays open, and later calls pass straight through.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Gives up after five seconds without reporting it, so a test cannot hang here; a later check
  // has to notice.
  void waitForWaiters(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return waiting_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    // Callers of wait() and waitForWaiters() share one condition variable, so everyone has to be
    // woken.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Counts arrivals and is not lowered again when a caller leaves.
  int waiting_ = 0;
  bool open_ = false;
};

// Answers "METHOD PATH peer=P k=v;..." and, at /stream, a stream the test drives.
class EchoHandler final : public HttpHandler {
 public:
  Gate gate;
  // Atomic because the server's threads raise it while the test's thread reads it.
  std::atomic<int> streamsEnded{0};
  std::mutex mutex;
  std::shared_ptr<StreamSink> sink;  // of the last stream opened
  std::size_t screenLimit = 1024 * 1024;
  std::atomic<int> blocksScreened{0};

  // Sees the head before the body is read. An answer returned here refuses the request, and
  // nullopt lets it go on.
  std::optional<HttpAnswer> screen(const HttpRequest& head) override {
    if (head.path == "/refuse") return text(403, "refused");
    if (head.path == "/block") ++blocksScreened;
    // A missing Content-Length counts as 0. The limit itself is allowed: with a limit of 10, a
    // length of 10 passes and 11 gets 413.
    if (std::stoull(head.headerOr("Content-Length").empty() ? "0" : head.headerOr("Content-Length")) > screenLimit)
      return text(413, "too large");
    return std::nullopt;
  }

  HttpAnswer answer(const HttpRequest& r) override {
    // Once released, the call falls through to the ordinary echo, so a held request still ends
    // with 200.
    if (r.path == "/block") gate.wait();
    if (r.path == "/throw") throw std::runtime_error("boom");
    if (r.path == "/stream") {
      HttpAnswer a;
      a.contentType = "text/event-stream";
      a.streamKeepAlive = ": ping\n\n";
      a.streamOpened = [this](const std::shared_ptr<StreamSink>& s) {
        s->send("hello\n\n");
        std::lock_guard lock(mutex);
        sink = s;
      };
      // The callback holds a plain pointer to the handler, which must therefore outlive the
      // server.
      a.streamEnded = [this] { ++streamsEnded; };
      return a;
    }
    std::string body = r.method + " " + r.path + " peer=" + r.peer;
    for (const auto& [k, v] : r.params) body += " " + k + "=" + v;
    if (r.upload) body += " upload=" + *r.upload;
    return text(200, body);
  }

  HttpAnswer failed(const std::string& what) override { return text(500, "failed: " + what); }
  std::string errorText(int status) override { return "error " + std::to_string(status) + "\n"; }

  // Hands out a shared copy, so a test can still call send() after the stream has ended and see it
  // return false.
  std::shared_ptr<StreamSink> lastSink() {
    std::lock_guard lock(mutex);
    return sink;
  }

  static HttpAnswer text(int status, std::string body) {
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/plain";
    a.body = std::move(body);
    return a;
  }
};

class SocketServerTest : public ::testing::Test {
 protected:
  // Declared before the server so that it is destroyed after it; the server and its streams call
  // into it.
  EchoHandler handler;
  std::unique_ptr<SocketServer> server;
  std::thread loop;
  int port = 0;

  // Replaces any default headers in the given options, so each test can look for X-Test.
  void start(SocketServerOptions options = {}) {
    options.defaultHeaders = {{"X-Test", "yes"}};
    server = std::make_unique<SocketServer>(std::move(options), handler);
    // Port 0 lets the system pick a free one. Binding on this thread makes the port known before
    // the loop starts.
    port = server->bind("127.0.0.1", 0);
    loop = std::thread([this] { server->listen(); });
  }

  // The gate is opened first, since a worker still held there would keep the join waiting. A test
  // that joins the loop itself must also reset the server, because joining the thread a second
  // time would throw.
  void TearDown() override {
    handler.gate.open();
    if (!server) return;
    server->stop();
    loop.join();
  }

  test::RawAnswer get(const std::string& path) { return test::roundTrip(port, requestText("GET", path, port)); }

  // Waits until `done` holds or a few seconds passed.
  template <class F>
  static bool eventually(F done) {
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(5ms))
      if (done()) return true;
    // One last look, in case the condition came true during the final sleep.
    return done();
  }
};

TEST_F(SocketServerTest, AnswersWithTheDefaultFieldsAndThePeersAddress) {
  start();
  // %20 in the path and + in the query both arrive as spaces, and the peer is given without its
  // port.
  auto a = get("/a%20b?x=1&y=a+b");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "GET /a b peer=127.0.0.1 x=1 y=a b");
  EXPECT_EQ(a.header("X-Test"), "yes");
  EXPECT_EQ(a.header("Content-Type"), "text/plain");
  EXPECT_FALSE(a.header("Date").empty());
}

TEST_F(SocketServerTest, FormFieldsComeFromTheQueryAndTheBody) {
  start();
  // Query fields come before body fields. A name without = gets an empty value, and %C3%A9 is
  // decoded to its two UTF-8 bytes.
  auto form = test::roundTrip(
      port, requestText("POST", "/f?q=1", port, {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=%C3%A9&b"));
  EXPECT_EQ(form.body, "POST /f peer=127.0.0.1 q=1 a=\xc3\xa9 b=");
  // The part with a filename becomes the upload and the other an ordinary field. The line break
  // before a boundary belongs to the boundary, so the upload is "1,2" without it.
  const std::string multipart =
      "--XY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.csv\"\r\n\r\n1,2\r\n"
      "--XY\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--XY--\r\n";
  auto upload = test::roundTrip(port, requestText("POST", "/import/file", port,
                                                  {{"Content-Type", "multipart/form-data; boundary=XY"}}, multipart));
  EXPECT_EQ(upload.body, "POST /import/file peer=127.0.0.1 n=v upload=1,2");
  // The closing boundary is missing, so the body is refused with the text from errorText() and
  // does not reach answer().
  auto broken = test::roundTrip(
      port, requestText("POST", "/import/file", port, {{"Content-Type", "multipart/form-data; boundary=XY"}}, "--XY"));
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body, "error 400\n");
}

TEST_F(SocketServerTest, MalformedRequestsAreRefusedAndTheConnectionClosed) {
  // Small caps keep the cases short: 2000 letters exceed 1024, and a length of 4097 is one more
  // than the body may have.
  start({.maxHeadBytes = 1024, .maxHeaders = 10, .bodyLimit = 4096});
  // Host and the 11 added fields make 12, over the cap of 10, while the head stays far below 1024
  // bytes, so it is the count that trips.
  std::string manyFields = "GET / HTTP/1.1\r\nHost: a\r\n";
  for (int i = 0; i < 11; ++i) manyFields += "X-" + std::to_string(i) + ": 1\r\n";
  // The overlong target has no line end at all: the server must answer 414 without waiting for the
  // rest of the line.
  struct Case {
    const char* why;
    std::string request;
    int status;
  } cases[] = {
      {"a length and chunks",
       "POST /f HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       400},
      {"two lengths", "POST /f HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"a proxy's target", "GET http://127.0.0.1/ HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a NUL in the path", "GET /a%00 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"HTTP/2", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
      {"a head too large", "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(2000, 'x') + "\r\n\r\n", 431},
      {"a target too long", "GET /" + std::string(2000, 'x'), 414},
      {"too many fields", manyFields + "\r\n", 431},
      {"a body beyond the cap", "POST /f HTTP/1.1\r\nHost: a\r\nContent-Length: 4097\r\n\r\n", 413},
      {"an unknown expectation", "POST /f HTTP/1.1\r\nHost: a\r\nExpect: x\r\nContent-Length: 1\r\n\r\nx", 417},
      {"not HTTP", "\x16\x03\x01\x02\x01\xfc\x03\r\n\r\n", 400},
  };
  // Each case needs its own connection, because after a malformed request the server cannot tell
  // where the next would begin and closes.
  for (const auto& c : cases) {
    RawConnection conn(port);
    conn.send(c.request);
    auto a = conn.readAnswer();
    EXPECT_EQ(a.status, c.status) << c.why;
    EXPECT_EQ(a.header("Connection"), "close") << c.why;
    EXPECT_EQ(a.header("X-Test"), "yes") << c.why;
    EXPECT_TRUE(conn.closedWithin(3s)) << c.why;
  }
  EXPECT_EQ(get("/").status, 200);  // and the server goes on
}

TEST_F(SocketServerTest, KeepAlivePipeliningAndHead) {
  start();
  RawConnection conn(port);
  conn.send(requestText("GET", "/one", port) + requestText("HEAD", "/two", port) + requestText("GET", "/three", port));
  EXPECT_EQ(conn.readAnswer().body, "GET /one peer=127.0.0.1");
  // The flag tells the reader to expect no body, although Content-Length gives the 24 bytes of
  // text the handler made.
  auto head = conn.readAnswer(5s, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(std::string("HEAD /two peer=127.0.0.1").size()));
  EXPECT_EQ(conn.readAnswer().body, "GET /three peer=127.0.0.1");  // no stray body before it
  // The screen's refusal of a request without a body keeps the connection.
  conn.send(requestText("GET", "/refuse", port) + requestText("GET", "/four", port));
  EXPECT_EQ(conn.readAnswer().status, 403);
  EXPECT_EQ(conn.readAnswer().body, "GET /four peer=127.0.0.1");
  // HTTP/1.0 closes unless asked otherwise.
  RawConnection old(port);
  // HTTP/1.0 does not require a Host field, whereas 1.1 without one is answered with 400.
  old.send("GET /old HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.readAnswer().body, "GET /old peer=127.0.0.1");
  EXPECT_TRUE(old.closedWithin(2s));
}

TEST_F(SocketServerTest, ABodyRefusedByTheScreenIsNeverRead) {
  start();
  handler.screenLimit = 10;
  RawConnection conn(port);
  conn.send(requestText("POST", "/f", port, {}, std::string(11, 'x')));
  auto a = conn.readAnswer();
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.body, "too large");
  // The connection has to close, as the unread 11 bytes would otherwise be taken for the next
  // request.
  EXPECT_TRUE(conn.closedWithin(3s));
}

TEST_F(SocketServerTest, ExpectContinueWaitsForTheScreen) {
  start();
  handler.screenLimit = 10;
  RawConnection conn(port);
  conn.send(
      "POST /f HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\n");
  // The client holds its body back until this interim answer, which comes after the screen has let
  // the head pass.
  EXPECT_EQ(conn.readHead().status, 100);
  conn.send("a=1");
  EXPECT_EQ(conn.readAnswer().body, "POST /f peer=127.0.0.1 a=1");

  RawConnection refused(port);
  refused.send("POST /f HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 11\r\n\r\n");
  EXPECT_EQ(refused.readAnswer().status, 413);  // no 100 before it
}

TEST_F(SocketServerTest, AHandlerThatThrowsAnswers500) {
  start();
  auto a = get("/throw");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, "failed: boom");
}

TEST_F(SocketServerTest, AFullQueueAnswers503AtOnce) {
  // One request runs and one waits, so the third has no place.
  start({.workers = 1, .queueLimit = 1});
  auto blocked = [this] { return test::roundTrip(port, requestText("GET", "/block", port), 20s); };
  std::vector<std::future<test::RawAnswer>> held;
  held.push_back(std::async(std::launch::async, blocked));
  handler.gate.waitForWaiters(1);  // the one worker is held
  held.push_back(std::async(std::launch::async, blocked));
  // Its head screened, the second is handed to the queue in the same turn of the I/O thread.
  ASSERT_TRUE(eventually([&] { return handler.blocksScreened == 2; }));
  const auto asked = Clock::now();
  test::RawAnswer third = get("/other");
  EXPECT_EQ(third.status, 503);
  EXPECT_EQ(third.header("Retry-After"), "1");
  // The gate is still closed here, so a quick answer shows that the refusal did not wait for a
  // worker.
  EXPECT_LT(Clock::now() - asked, 2s);
  handler.gate.open();
  // The refusal must not have cost the two requests that were already accepted.
  for (auto& h : held) EXPECT_EQ(h.get().status, 200);
  EXPECT_EQ(get("/after").status, 200);
}

TEST_F(SocketServerTest, ASlowClientIsClosedByItsDeadlineWhileOthersAreAnswered) {
  // The limit is for the whole head. The request line alone is 18 bytes, over 7 seconds at this
  // pace, so the 2 seconds run out after about five bytes.
  start({.headTimeout = 2s});
  RawConnection slow(port);
  const std::string head = requestText("GET", "/slow", port);
  const auto began = Clock::now();
  std::atomic<bool> closed{false};
  std::thread trickle([&] {
    // One byte every 400 ms: each well within any per-read timeout, the head never whole in time.
    for (char c : head) {
      if (!slow.send(std::string(1, c))) break;
      // Doubles as the pause between two bytes.
      if (slow.closedWithin(400ms)) break;
    }
    closed = true;
  });
  EXPECT_EQ(get("/meanwhile").status, 200);
  trickle.join();
  EXPECT_TRUE(closed);
  const auto lasted = Clock::now() - began;
  // The clock is read after the connection opens, so the measured time can fall slightly short of
  // the full 2 seconds.
  EXPECT_GE(lasted, 1900ms);
  EXPECT_LT(lasted, 4s);
  EXPECT_EQ(slow.received().substr(0, 12), "HTTP/1.1 408");
}

TEST_F(SocketServerTest, ATrickledBodyIsClosedByItsDeadline) {
  // At 1 MiB per second, 100 bytes take well under a millisecond, so the rate adds next to nothing
  // to the one second.
  start({.bodyTimeout = 1s, .bytesPerSecond = 1024 * 1024});
  RawConnection conn(port);
  conn.send("POST /f HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n");
  const auto began = Clock::now();
  bool closed = false;
  // At most 30 of the 100 promised bytes are sent, so the body cannot complete, and a close has to
  // come from the deadline.
  for (int i = 0; i < 30 && !closed; ++i) closed = !conn.send("x") || conn.closedWithin(200ms);
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - began, 3s);
}

TEST_F(SocketServerTest, AnIdleConnectionClosesAfterItsKeepAlive) {
  start({.idleTimeout = 500ms});
  RawConnection conn(port);
  conn.send(requestText("GET", "/", port));
  EXPECT_EQ(conn.readAnswer().status, 200);
  // Measured from the end of the answer, as that is when the connection falls idle.
  const auto began = Clock::now();
  EXPECT_TRUE(conn.closedWithin(3s));
  EXPECT_LT(Clock::now() - began, 2s);
}

TEST_F(SocketServerTest, ConnectionsBeyondTheCapAre503) {
  start({.maxConnections = 3});
  std::vector<RawConnection> held;
  for (int i = 0; i < 3; ++i) held.emplace_back(port);
  // Said at once, before the client has sent anything that the close could turn into a reset.
  RawConnection extra(port);
  EXPECT_EQ(extra.readAnswer().status, 503);
  // Frees the three places. The server learns of the closes a little later, so the next request
  // may still get a 503 and is retried.
  held.clear();
  EXPECT_TRUE(eventually([&] { return get("/").status == 200; }));
}

TEST_F(SocketServerTest, AStreamGetsWhatIsPushedAndAKeepAliveWhenSilent) {
  start({.streamKeepAliveEvery = 300ms});
  RawConnection conn(port);
  conn.send(requestText("GET", "/stream", port));
  auto head = conn.readHead();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(head.header("Content-Type"), "text/event-stream");
  ASSERT_TRUE(conn.readUntil("hello\n\n", 2s));
  std::shared_ptr<StreamSink> sink = handler.lastSink();
  ASSERT_TRUE(sink);
  // From any thread; a piece with a key replaces one of the same key not yet sent.
  std::thread([&] { EXPECT_TRUE(sink->send("event: a\n\n", "a")); }).join();
  ASSERT_TRUE(conn.readUntil("event: a\n\n", 2s));
  // Nothing was pushed since the last piece, so after about 300 ms of silence the handler's own
  // keep-alive text arrives.
  ASSERT_TRUE(conn.readUntil(": ping\n\n", 2s));
  EXPECT_EQ(handler.streamsEnded, 0);
  sink->close();
  EXPECT_TRUE(conn.closedWithin(2s));
  // The empty chunk marks a proper end, which lets a client tell a finished stream from one that
  // was cut off.
  EXPECT_NE(conn.received().find("\r\n0\r\n\r\n"), std::string::npos) << "the last chunk";
  EXPECT_TRUE(eventually([&] { return handler.streamsEnded == 1; }));
  // False tells whoever pushes that the stream is over and nothing more will be delivered.
  EXPECT_FALSE(sink->send("late"));
}

TEST_F(SocketServerTest, AStreamEndsOnceWhenItsClientGoesOrTheServerStops) {
  start();
  {
    // Leaving the block destroys the connection, which is how the client goes away.
    RawConnection gone(port);
    gone.send(requestText("GET", "/stream", port));
    ASSERT_TRUE(gone.readUntil("hello", 2s));
  }
  EXPECT_TRUE(eventually([&] { return handler.streamsEnded == 1; }));
  EXPECT_FALSE(handler.lastSink()->send("x"));

  RawConnection open(port);
  open.send(requestText("GET", "/stream", port));
  ASSERT_TRUE(open.readUntil("hello", 2s));
  server->stop();
  loop.join();
  // With the server gone, TearDown() returns early and does not join the loop a second time.
  server.reset();
  // Read without waiting: the loop has been joined, so its callbacks are done. One end for each of
  // the two streams makes 2, and a higher number would mean an end reported twice.
  EXPECT_EQ(handler.streamsEnded, 2);
  EXPECT_TRUE(open.closedWithin(1s));
}

TEST_F(SocketServerTest, AStreamWhoseClientDoesNotReadIsClosed) {
  start({.streamBacklog = 64 * 1024});
  RawConnection idle(port);
  idle.send(requestText("GET", "/stream", port));
  ASSERT_TRUE(idle.readUntil("hello", 2s));
  auto sink = handler.lastSink();
  // The socket's buffers take a few megabytes before the backlog grows.
  const std::string piece(16 * 1024, 'x');
  // Bounded at 4096 pieces of 16 KiB, or 64 MiB, in case the stream is not closed. Normally send()
  // returns false first; the short sleep gives the I/O thread time to write.
  for (int i = 0; i < 4096 && sink->send(piece); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(eventually([&] { return handler.streamsEnded == 1; }));
}

TEST_F(SocketServerTest, ManyStreamsAndSlowClientsHoldNoThread) {
  // Two workers face 400 open connections, so a thread per connection could not pass. The long
  // head timeout keeps the unfinished requests from being closed early.
  start({.workers = 2, .headTimeout = 30s});
  std::vector<RawConnection> streams;
  for (int i = 0; i < 300; ++i) {
    streams.emplace_back(port);
    streams.back().send(requestText("GET", "/stream", port));
  }
  std::vector<RawConnection> slow;
  for (int i = 0; i < 100; ++i) {
    slow.emplace_back(port);
    // Stops in the middle of a field name, so the server has to go on waiting for the rest of the
    // head.
    slow.back().send("GET /slow HTTP/1.1\r\nHo");
  }
  // Generous: the point is that they are all answered while no thread is free, not how fast.
  for (auto& s : streams) ASSERT_TRUE(s.readUntil("hello", 30s));
  EXPECT_EQ(get("/page").status, 200);
  EXPECT_EQ(test::roundTrip(port, requestText("POST", "/save", port, {}, "a=1")).status, 200);
}

TEST_F(SocketServerTest, ShutdownLetsARequestUnderWayFinish) {
  start();
  auto blocked = std::async(std::launch::async, [this] { return get("/block"); });
  handler.gate.waitForWaiters(1);
  // A connection with no request has nothing to finish, so the stop must close it while the other
  // is still held at the gate.
  RawConnection idle(port);
  server->stop();
  EXPECT_TRUE(idle.closedWithin(2s));
  handler.gate.open();
  auto a = blocked.get();
  EXPECT_EQ(a.status, 200);
  // The answer under way is completed, but tells its client that no further request will be taken.
  EXPECT_EQ(a.header("Connection"), "close");
  loop.join();
  server.reset();
}

TEST(SocketServerBindTest, ASecondServerOnAPortInUseFails) {
  EchoHandler handler;
  SocketServer first({}, handler);
  // Binding alone takes the port, so neither server needs to listen or have a thread.
  const int port = first.bind("127.0.0.1", 0);
  SocketServer second({}, handler);
  try {
    second.bind("127.0.0.1", port);
    // Without this the test would pass when nothing is thrown.
    FAIL() << "the second server took the port";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot listen on 127.0.0.1: port " + std::to_string(port) +
                                         " is already in use (is another brellow serve running?)");
  }
  // The same server object is tried again after its failed bind, this time with an address this
  // machine does not have.
  EXPECT_THROW(second.bind("203.0.113.9", 0), std::runtime_error);  // not an address here
}

}  // namespace
}  // namespace brellow::web
