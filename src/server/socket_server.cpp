/*
 * Serves HTTP connections from one epoll loop and hands complete requests to a pool of workers.
 * Bytes go from readRequestBytes through takeHead and takeBody to dispatch; the worker's answer
 * comes back through the mailbox to finished, which sends it or opens a stream, and flush writes
 * it out and moves the connection on. Connections, deadlines and counters belong to the loop's
 * thread and have no lock; workers and stop reach the loop through the mailbox. bind comes before
 * listen, which blocks until a stop has wound everything down or epoll fails.
 */
#include "server/socket_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "platform/log.h"
#include "server/answer_text.h"
#include "server/form_fields.h"
#include "server/io_mailbox.h"
#include "server/listen_socket.h"
#include "server/request_head.h"
#include "server/stream_outbox.h"
#include "server/worker_pool.h"

namespace brellow::web {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint64_t kListenKey = 0;
constexpr std::uint64_t kMailboxKey = 1;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadPerWake = 256 * 1024;  // then the other connections get their turn
constexpr std::size_t kAcceptPerWake = 64;
constexpr int kEventsPerWait = 128;
constexpr milliseconds kLinger{2000};
constexpr std::size_t kStreamInputLimit = 64 * 1024;  // a stream's client has nothing to say
constexpr std::size_t kFileReserve = 64;              // descriptors left for the store, the log...
constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Bytes waiting for the socket, in the pieces they came in.
class Outgoing {
 public:
  void add(std::string bytes) {
    // No empty piece may enter the queue: sendmsg would report 0 bytes for it, consume would not
    // pop it, and writeTo would loop forever.
    if (bytes.empty()) return;
    size_ += bytes.size();
    pieces_.push_back(std::move(bytes));
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Writes what the socket takes now; false when the connection failed.
  bool writeTo(int fd) {
    while (!pieces_.empty()) {
      iovec parts[16];
      std::size_t count = 0;
      // Only the front piece can be partly sent, so the offset applies to the first part and is
      // zero for the others.
      std::size_t offset = offset_;
      for (auto it = pieces_.begin(); it != pieces_.end() && count < std::size(parts); ++it, ++count) {
        parts[count].iov_base = it->data() + offset;
        parts[count].iov_len = it->size() - offset;
        offset = 0;
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      // A full socket is no failure: the bytes stay queued, and updateInterest asks for EPOLLOUT
      // while some are left.
      if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      consume(std::size_t(sent));
    }
    return true;
  }

 private:
  // With pieces of 100 and 50 bytes and 120 sent, the first is popped, offset_ becomes 20 in the
  // second and size_ 30.
  void consume(std::size_t n) {
    size_ -= n;
    while (n > 0) {
      const std::size_t inFront = pieces_.front().size() - offset_;
      if (n < inFront) {
        offset_ += n;
        return;
      }
      n -= inFront;
      pieces_.pop_front();
      offset_ = 0;
    }
  }

  std::deque<std::string> pieces_;
  // Bytes of the front piece already sent; size_ leaves them out.
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

// A plain request goes through head, body, working and sending, then back to head if the
// connection is kept. A request without a body passes through body within the same call. A stream
// goes from working to streaming, then to sending once its sink is closed. An early answer or a
// refusal goes from head straight to sending.
enum class Phase {
  head,       // waiting for a request's head
  body,       // reading its body
  working,    // a worker has the request; nothing more is read meanwhile
  sending,    // writing the answer
  streaming,  // an open stream
  lingering,  // answered and closing: reads away what the client still sends, so that it sees the answer
};

// Owned by Impl::connections and used by the loop's thread alone. Once `dead` is set the
// descriptor is closed and the object only waits to be erased.
struct Connection {
  std::uint64_t id = 0;
  int fd = -1;
  std::string peer;
  Phase phase = Phase::head;
  bool dead = false;
  bool peerDone = false;  // the client has sent all it will send
  std::string in;
  std::size_t scanned = 0;  // where the search for the head's end resumes
  bool started = false;     // a byte of the next request has come
  Outgoing out;
  bool closeWhenSent = false;
  bool lingerWhenSent = false;
  // max() means no deadline. Any other value also stands in Impl::deadlines, so change it through
  // setDeadline, which keeps the two in step.
  Clock::time_point deadline = Clock::time_point::max();
  // The epoll mask now in force, which lets updateInterest skip a system call when nothing
  // changes.
  std::uint32_t events = 0;
  // The request being read or answered.
  HttpRequest request;
  std::uint64_t bodyLength = 0;
  std::size_t bodyBudget = 0;  // its share of the bodies being read at once
  bool keepAlive = true;
  bool http10 = false;
  // Kept apart from `request`, which has been moved into the worker's job by the time the answer
  // is sent.
  bool headOnly = false;
  // An open stream.
  std::shared_ptr<StreamOutbox> outbox;
  std::function<void()> streamEnded;
  std::string streamKeepAlive;
  bool chunked = false;
  std::size_t discarded = 0;
};

HttpAnswer errorAnswer(HttpHandler& handler, int status) {
  HttpAnswer a;
  a.status = status;
  a.contentType = "text/plain; charset=utf-8";
  a.body = handler.errorText(status);
  if (status == 503) a.headers.emplace_back("Retry-After", "1");
  return a;
}

void callQuietly(const std::function<void()>& fn) {
  if (!fn) return;
  try {
    fn();
  } catch (const std::exception& e) {
    logLine(std::string("A stream's end failed: ") + e.what());
  } catch (...) {
    logLine("A stream's end failed");
  }
}

// On a worker: the fields of the query and the body, then the handler.
HttpAnswer answerRequest(HttpHandler& handler, HttpRequest& request, const std::string& body) {
  try {
    appendUrlEncoded(request.query, request.params);
    // The media type is a view into headerOr's temporary string, which lives until the end of this
    // condition; do not keep the view beyond it.
    if (!body.empty() && sameAsciiWord(mediaType(request.headerOr("Content-Type")), "application/json")) {
      request.json = body;
    } else if (!body.empty()) {
      auto form = readFormBody(request.headerOr("Content-Type"), body);
      if (!form) return errorAnswer(handler, 400);
      // Form fields go behind those of the query, so a search from the front meets the query's
      // value of a name first.
      for (auto& field : form->fields) request.params.push_back(std::move(field));
      request.upload = std::move(form->upload);
    }
    // Exceptions are turned into an answer here because the job has to post one: without it
    // inFlight would not come down and the loop could not finish a stop.
    return handler.answer(request);
  } catch (const std::exception& e) {
    return handler.failed(e.what());
  } catch (...) {
    return handler.failed("unknown error");
  }
}

// The time a transfer may take at the slowest rate accepted: 1,000,000 bytes at 50,000 a second
// give 20,000 ms. A rate of 0 counts as 1, to avoid dividing by zero.
milliseconds timeFor(std::size_t bytes, std::size_t bytesPerSecond) {
  return milliseconds(bytes * 1000 / std::max<std::size_t>(bytesPerSecond, 1));
}

}  // namespace

struct SocketServer::Impl {
  SocketServerOptions options;
  HttpHandler& handler;
  std::shared_ptr<IoMailbox> mailbox = std::make_shared<IoMailbox>();
  int epollFd = -1;
  int listenFd = -1;
  int spareFd = -1;  // given up when the process runs out of descriptors, to turn a client away
  std::size_t connectionLimit = 0;
  bool stopping = false;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
  // Ordered by time, so the front is the next to expire; the id keeps apart connections that share
  // a time.
  std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines;
  std::vector<std::uint64_t> dead;     // closed, erased at the end of the turn
  std::vector<std::uint64_t> pending;  // with a pipelined request to read
  // Starts behind the two fixed keys. Ids are not reused as descriptors are, so a late answer or
  // event for a closed connection cannot reach a newer one.
  std::uint64_t nextId = 2;
  // Requests given to workers whose answers have not been read yet, counted even when their
  // connection has gone.
  std::size_t inFlight = 0;
  // The sum of the connections' bodyBudget: the lengths announced, not the bytes that have
  // arrived.
  std::size_t bufferedBodies = 0;
  // Read once a turn, after epoll_wait, so that all deadlines set in a turn count from the same
  // moment.
  Clock::time_point now = Clock::now();
  std::time_t wallNow = std::time(nullptr);
  // Last, so that it is the first to go: its workers run the handler and post to the mailbox.
  WorkerPool workers;

  Impl(SocketServerOptions o, HttpHandler& h)
      : options(std::move(o)),
        handler(h),
        connectionLimit(options.maxConnections),
        workers(options.workers, options.queueLimit) {
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) throw std::runtime_error(std::string("cannot make an epoll: ") + std::strerror(errno));
    watch(mailbox->fd(), kMailboxKey, EPOLLIN);
  }

  ~Impl() {
    // Connections are left here when the loop ended on an epoll error; their streams still get
    // their streamEnded.
    for (auto& [id, c] : connections) {
      endStream(*c);
      if (c->fd >= 0) ::close(c->fd);
    }
    for (int fd : {listenFd, spareFd, epollFd})
      if (fd >= 0) ::close(fd);
  }

  void watch(int fd, std::uint64_t key, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0)
      throw std::runtime_error(std::string("cannot watch a socket: ") + std::strerror(errno));
  }

  int bind(const std::string& host, int port) {
    if (listenFd >= 0) throw std::runtime_error("the server is already listening");
    const std::size_t files = raiseOpenFileLimit();
    // With 1024 files allowed the cap is 960 connections; with 128 or fewer it is 64.
    // maxConnections may lower it further.
    connectionLimit = std::min(options.maxConnections, files > 2 * kFileReserve ? files - kFileReserve : kFileReserve);
    ListenSocket socket = openListenSocket(host, port);
    listenFd = socket.fd;
    watch(listenFd, kListenKey, EPOLLIN);
    spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return socket.port;
  }

  // --- The loop.

  void run() {
    epoll_event events[kEventsPerWait];
    for (;;) {
      // Erased here and not in drop, because callers up the stack still hold references to the
      // connection and later events of the same batch may name it.
      for (std::uint64_t id : dead) connections.erase(id);
      dead.clear();
      // A stop also waits for requests whose clients have left, since their answers may carry a
      // streamEnded to run.
      if (stopping && connections.empty() && inFlight == 0) break;
      const int n = epoll_wait(epollFd, events, kEventsPerWait, waitTime());
      if (n < 0 && errno != EINTR) {
        logLine(std::string("The web server stopped: ") + std::strerror(errno));
        break;
      }
      now = Clock::now();
      wallNow = std::time(nullptr);
      for (int i = 0; i < n; ++i) {
        const std::uint64_t key = events[i].data.u64;
        if (key == kListenKey) {
          acceptAll();
        } else if (key == kMailboxKey) {
          readMail();
        } else if (Connection* c = find(key)) {
          onEvents(*c, events[i].events);
        }
      }
      runPending();
      expire();
    }
    if (listenFd >= 0) ::close(listenFd);
    listenFd = -1;
  }

  // A pipelined request waits in memory, where epoll cannot see it, so the loop must not sleep
  // then. With no deadline either, it sleeps until an event.
  int waitTime() const {
    if (!pending.empty()) return 0;
    if (deadlines.empty()) return -1;
    // Rounded up: 0.4 ms left becomes 1, where rounding down to 0 would spin until the deadline.
    // The clock is read anew because handling the turn took time.
    const auto wait = std::chrono::ceil<milliseconds>(deadlines.begin()->first - Clock::now()).count();
    return int(std::clamp<long long>(wait, 0, 60'000));
  }

  Connection* find(std::uint64_t id) {
    auto it = connections.find(id);
    return it == connections.end() || it->second->dead ? nullptr : it->second.get();
  }

  void acceptAll() {
    for (std::size_t i = 0; i < kAcceptPerWake && listenFd >= 0; ++i) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // The waiting client would stay in the queue and wake the loop again and again, so it is
        // taken with the spare descriptor and turned away.
        if ((errno == EMFILE || errno == ENFILE) && spareFd >= 0) turnAwayWithSpare();
        return;
      }
      if (connections.size() >= connectionLimit) {
        refuseAtOnce(fd, 503);
        ::close(fd);
        continue;
      }
      const int on = 1;
      // Small answers leave at once instead of waiting for the browser's delayed acknowledgement.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      auto c = std::make_unique<Connection>();
      c->id = nextId++;
      c->fd = fd;
      c->peer = numericAddress(address);
      c->events = EPOLLIN | EPOLLRDHUP;
      epoll_event ev{};
      ev.events = c->events;
      ev.data.u64 = c->id;
      if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        continue;
      }
      setDeadline(*c, now + options.headTimeout);
      connections.emplace(c->id, std::move(c));
    }
  }

  // Out of descriptors: the spare one takes the client, says why, and is made again.
  void turnAwayWithSpare() {
    ::close(spareFd);
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      refuseAtOnce(fd, 503);
      ::close(fd);
    }
    spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  // One try to send a short error before closing; a client that is not reading misses it.
  void refuseAtOnce(int fd, int status) {
    HttpAnswer a = errorAnswer(handler, status);
    std::string bytes = answerHead(a, options.defaultHeaders, {.keepAlive = false, .date = wallNow}) + a.body;
    [[maybe_unused]] auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void readMail() {
    // take empties the mailbox in one go. Ids of connections that have closed or are no longer
    // streaming are passed over.
    IoMailbox::Mail mail = mailbox->take();
    for (auto& [id, answer] : mail.answers) finished(id, std::move(answer));
    for (std::uint64_t id : mail.streams)
      if (Connection* c = find(id); c && c->phase == Phase::streaming) pumpStream(*c);
    if (mail.stop && !stopping) beginStop();
  }

  void onEvents(Connection& c, std::uint32_t events) {
    if (events & (EPOLLERR | EPOLLHUP)) {
      drop(c);
      return;
    }
    if (events & (EPOLLIN | EPOLLRDHUP)) {
      if (c.phase == Phase::head || c.phase == Phase::body)
        readRequestBytes(c);
      else if (c.phase == Phase::streaming || c.phase == Phase::lingering)
        discardInput(c);
      // The read may have dropped the connection and closed its descriptor.
      if (c.dead) return;
    }
    if (events & EPOLLOUT) flush(c);
  }

  void runPending() {
    std::vector<std::uint64_t> ids;
    // Swapped out first, because processInput can answer at once and put the same id into
    // `pending` again. That request then waits for the next turn, so one client cannot hold the
    // loop.
    ids.swap(pending);
    for (std::uint64_t id : ids)
      if (Connection* c = find(id); c && c->phase == Phase::head) processInput(*c);
  }

  void expire() {
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
      Connection* c = find(deadlines.begin()->second);
      deadlines.erase(deadlines.begin());
      if (!c) continue;
      // The entry has just been erased, so the field is reset to match before onDeadline sets a
      // new one.
      c->deadline = Clock::time_point::max();
      onDeadline(*c);
    }
  }

  void setDeadline(Connection& c, Clock::time_point when) {
    if (c.deadline != Clock::time_point::max()) deadlines.erase({c.deadline, c.id});
    c.deadline = when;
    if (when != Clock::time_point::max()) deadlines.emplace(when, c.id);
  }

  void onDeadline(Connection& c) {
    switch (c.phase) {
      case Phase::head:
        // A client that had begun a request is told why. An idle connection closes silently, since
        // an error nobody asked for could be taken as the answer to its next request.
        if (c.started) refuseAtOnce(c.fd, 408);
        drop(c);
        return;
      case Phase::body:
        refuseAtOnce(c.fd, 408);
        drop(c);
        return;
      case Phase::streaming:
        if (!c.streamKeepAlive.empty()) c.out.add(c.chunked ? chunk(c.streamKeepAlive) : c.streamKeepAlive);
        // Keep-alive text piles up too when the client stops reading, so the backlog is checked
        // here as well as in pumpStream.
        if (c.out.size() > options.streamBacklog) {
          drop(c);
          return;
        }
        setDeadline(c, now + options.streamKeepAliveEvery);
        flush(c);
        return;
      case Phase::working:
        return;
      case Phase::sending:
      case Phase::lingering:
        drop(c);
        return;
    }
  }

  // --- Reading a request.

  void readRequestBytes(Connection& c) {
    for (std::size_t total = 0; total < kReadPerWake;) {
      const std::size_t old = c.in.size();
      c.in.resize(old + kReadChunk);
      const ssize_t n = ::recv(c.fd, c.in.data() + old, kReadChunk, 0);
      // Cut back to what arrived; an error or end of input adds nothing.
      c.in.resize(old + std::size_t(std::max<ssize_t>(n, 0)));
      if (n > 0) {
        total += std::size_t(n);
        // Enough to refuse the head or find its end; anything left in the socket makes epoll
        // report it again.
        if (c.phase == Phase::head && c.in.size() > options.maxHeadBytes) break;
        continue;
      }
      if (n == 0) {
        // The client may have closed only its sending side after a complete request, so what was
        // received is still processed and can be answered.
        c.peerDone = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      drop(c);
      return;
    }
    processInput(c);
  }

  // takeHead can leave the phase at body with the whole body already in the buffer, so takeBody
  // follows in the same call.
  void processInput(Connection& c) {
    if (c.phase == Phase::head) takeHead(c);
    if (!c.dead && c.phase == Phase::body) takeBody(c);
    if (!c.dead) updateInterest(c);
  }

  void takeHead(Connection& c) {
    if (c.in.empty()) {
      if (c.peerDone) drop(c);
      return;
    }
    // The first byte swaps the idle deadline for the head's. Later bytes do not extend it, so a
    // head sent in drips still runs out of time.
    if (!c.started) {
      c.started = true;
      setDeadline(c, now + options.headTimeout);
    }
    const std::size_t end = findHeadEnd(c.in, c.scanned);
    if (end == std::string::npos || end > options.maxHeadBytes) {
      if (c.in.size() > options.maxHeadBytes) {
        // Without a single newline the request line itself is too long (414); otherwise the header
        // fields are (431).
        refuse(c, c.in.find('\n') == std::string::npos ? 414 : 431);
      } else if (c.peerDone) {
        drop(c);
      } else {
        // Steps back two bytes because the blank line may be split between reads: a buffer of 40
        // bytes ending in "\n\r" is searched again from 38, at the "\n".
        c.scanned = c.in.size() >= 2 ? c.in.size() - 2 : 0;
      }
      return;
    }
    RequestHead head = parseRequestHead(std::string_view(c.in).substr(0, end), options.maxHeaders);
    if (head.refusal) {
      refuse(c, head.refusal);
      return;
    }
    auto target = splitTarget(head.target);
    if (!target) {
      refuse(c, 400);
      return;
    }
    // What stays in the buffer is the start of the body, or the next request when there is no
    // body.
    c.in.erase(0, end);
    c.scanned = 0;
    c.started = false;
    c.request = HttpRequest{.method = std::move(head.method),
                            .path = std::move(target->path),
                            .query = std::move(target->query),
                            .peer = c.peer,
                            .headers = std::move(head.headers)};
    c.http10 = head.http10;
    c.keepAlive = head.keepAlive;
    c.headOnly = c.request.method == "HEAD";
    c.bodyLength = head.bodyLength;
    if (c.bodyLength > options.bodyLimit) {
      refuse(c, 413);
      return;
    }
    // The whole announced length is reserved before the body is read. With a limit of 100 MB and
    // 90 reserved, a body of 15 is answered 503 although little may have arrived yet.
    if (bufferedBodies + c.bodyLength > options.maxBufferedBodies) {
      refuse(c, 503);
      return;
    }
    std::optional<HttpAnswer> early;
    try {
      early = handler.screen(c.request);
    } catch (const std::exception& e) {
      early = handler.failed(e.what());
    } catch (...) {
      early = handler.failed("unknown error");
    }
    if (early) {
      // With a body announced but unread, its bytes would be taken for the next request, so the
      // connection closes after this answer. Without one it can be kept.
      sendAnswer(c, std::move(*early), c.bodyLength > 0);
      return;
    }
    c.bodyBudget = std::size_t(c.bodyLength);
    bufferedBodies += c.bodyBudget;
    c.phase = Phase::body;
    setDeadline(c, now + options.bodyTimeout + timeFor(c.bodyBudget, options.bytesPerSecond));
    // curl and others wait a moment for this before a larger body; the body may be on its way.
    if (head.expectContinue && c.bodyLength > 0 && c.in.empty()) {
      c.out.add(kContinue);
      flush(c);
    }
  }

  void takeBody(Connection& c) {
    if (c.in.size() < c.bodyLength) {
      if (c.peerDone) drop(c);
      return;
    }
    std::string body;
    // The usual case hands the buffer over without a copy. Otherwise the bytes behind the body
    // belong to the next request and stay in `in`.
    if (c.in.size() == c.bodyLength) {
      body.swap(c.in);
    } else {
      body = c.in.substr(0, c.bodyLength);
      c.in.erase(0, c.bodyLength);
    }
    dispatch(c, std::move(body));
  }

  void dispatch(Connection& c, std::string body) {
    // The job takes the connection's id and a share of the mailbox, not the connection, which may
    // be dropped while the worker runs. The handler is held by plain pointer and must outlive the
    // job.
    auto job = [h = &handler, box = mailbox, id = c.id, request = std::move(c.request),
                body = std::move(body)]() mutable { box->answered(id, answerRequest(*h, request, body)); };
    if (!workers.trySubmit(std::move(job))) {
      // The queue is full. The body was read whole, so the connection can carry another request
      // after this 503.
      releaseBody(c);
      sendAnswer(c, errorAnswer(handler, 503), false);
      return;
    }
    ++inFlight;
    c.phase = Phase::working;
    // No deadline while a worker has the request; the next one is set with its answer.
    setDeadline(c, Clock::time_point::max());
  }

  // Zeroing the share makes a second call harmless: finished releases it, and drop does so again
  // later.
  void releaseBody(Connection& c) {
    bufferedBodies -= c.bodyBudget;
    c.bodyBudget = 0;
  }

  // --- Answering.

  void finished(std::uint64_t id, HttpAnswer answer) {
    --inFlight;
    Connection* c = find(id);
    if (!c) {
      // The client left while the worker ran. The stream will not open, but its streamEnded is
      // still owed.
      callQuietly(answer.streamEnded);
      return;
    }
    releaseBody(*c);
    if (answer.isStream())
      openStream(*c, std::move(answer));
    else
      sendAnswer(*c, std::move(answer), false);
  }

  // `unreadBody`: the request's body has not been read, so the connection cannot carry another.
  void sendAnswer(Connection& c, HttpAnswer answer, bool unreadBody) {
    if (answer.isStream()) {  // answered as a plain answer: never opened
      answer.streamOpened = nullptr;
      callQuietly(answer.streamEnded);
    }
    const bool close = unreadBody || !c.keepAlive || c.peerDone || stopping;
    const AnswerFraming framing{.keepAlive = !close, .http10 = c.http10, .date = wallNow};
    c.out.add(answerHead(answer, options.defaultHeaders, framing));
    // A HEAD request gets the same head as its GET would, without the body.
    if (!c.headOnly && !answer.contentType.empty()) c.out.add(std::move(answer.body));
    c.phase = Phase::sending;
    c.closeWhenSent = close;
    c.lingerWhenSent = unreadBody;
    // The time grows with all that is queued, including bytes left from before this answer.
    setDeadline(c, now + options.sendTimeout + timeFor(c.out.size(), options.bytesPerSecond));
    flush(c);
  }

  // A refused head: the rest of what the client sends cannot be read as requests.
  void refuse(Connection& c, int status) {
    c.in.clear();
    // When the head could not be read, this may still hold the value of the connection's previous
    // request.
    c.headOnly = false;
    c.keepAlive = false;
    sendAnswer(c, errorAnswer(handler, status), true);
  }

  void openStream(Connection& c, HttpAnswer answer) {
    // HEAD wants no body and a stopping server opens no streams. sendAnswer then sends the head
    // alone and runs streamEnded.
    if (c.headOnly || stopping) {
      sendAnswer(c, std::move(answer), false);
      return;
    }
    const AnswerFraming framing{.keepAlive = false, .http10 = c.http10, .date = wallNow};
    c.chunked = isChunked(answer, framing);
    c.out.add(answerHead(answer, options.defaultHeaders, framing));
    c.outbox = std::make_shared<StreamOutbox>(mailbox, c.id);
    c.streamEnded = std::move(answer.streamEnded);
    c.streamKeepAlive = std::move(answer.streamKeepAlive);
    c.phase = Phase::streaming;
    setDeadline(c, now + options.streamKeepAliveEvery);
    try {
      // The head is queued and the phase set before this call, so pieces sent from within it
      // follow the head. On an exception the closed outbox lets pumpStream end the stream in the
      // normal way.
      answer.streamOpened(c.outbox);
    } catch (const std::exception& e) {
      logLine(std::string("A stream failed to open: ") + e.what());
      c.outbox->close();
    }
    pumpStream(c);
  }

  void pumpStream(Connection& c) {
    StreamOutbox::Taken taken = c.outbox->take();
    for (auto& piece : taken.pieces) c.out.add(c.chunked ? chunk(piece) : std::move(piece));
    // Real pieces put off the keep-alive text, which is meant for silence only.
    if (!taken.pieces.empty()) setDeadline(c, now + options.streamKeepAliveEvery);
    if (taken.closed) {
      endStream(c);
      // An empty chunk marks the end of a chunked body; without chunks, closing the connection
      // does.
      if (c.chunked) c.out.add(chunk(""));
      c.phase = Phase::sending;
      c.closeWhenSent = true;
      setDeadline(c, now + options.sendTimeout);
    } else if (c.out.size() > options.streamBacklog) {
      drop(c);  // the client does not read what it asked for
      return;
    }
    flush(c);
  }

  // Safe to call for any connection and more than once: the callback is moved out and cleared
  // before it runs, so it runs a single time.
  void endStream(Connection& c) {
    if (c.outbox) c.outbox->end();
    auto ended = std::move(c.streamEnded);
    c.streamEnded = nullptr;
    callQuietly(ended);
  }

  void flush(Connection& c) {
    if (!c.out.writeTo(c.fd)) {
      drop(c);
      return;
    }
    // Only a finished answer moves the connection on; an empty queue in the body or streaming
    // phase just means there is nothing to write now.
    if (c.out.empty() && c.phase == Phase::sending) {
      answerSent(c);
      if (c.dead) return;
    }
    updateInterest(c);
  }

  void answerSent(Connection& c) {
    if (c.closeWhenSent) {
      // Closing a socket with unread input makes TCP send a reset, which can destroy the answer
      // before the client reads it. So only the sending side is shut, and input is read away for
      // up to kLinger.
      if (c.lingerWhenSent && !c.peerDone) {
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Phase::lingering;
        setDeadline(c, now + kLinger);
      } else {
        drop(c);
      }
      return;
    }
    c.phase = Phase::head;
    c.started = false;
    setDeadline(c, now + options.idleTimeout);
    // A request sent behind this one is read on the next turn, not from within this call.
    if (!c.in.empty()) pending.push_back(c.id);
  }

  void discardInput(Connection& c) {
    char buffer[16 * 1024];
    // Stops after kReadPerWake bytes to give the other connections their turn; epoll reports what
    // is left.
    for (std::size_t total = 0; total < kReadPerWake;) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        total += std::size_t(n);
        c.discarded += std::size_t(n);
        // The count runs over the stream's whole life, not per wake.
        if (c.phase == Phase::streaming && c.discarded > kStreamInputLimit) {
          drop(c);
          return;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      drop(c);  // the client is gone, or done
      return;
    }
  }

  void updateInterest(Connection& c) {
    // While a worker runs or an answer is being sent nothing is read, so a client that sends ahead
    // fills its socket and not this process's memory. After the client's end of input, reading
    // stays off, as epoll would report that end without pause.
    const bool reads = !c.peerDone && (c.phase == Phase::head || c.phase == Phase::body ||
                                       c.phase == Phase::streaming || c.phase == Phase::lingering);
    std::uint32_t want = reads ? EPOLLIN | EPOLLRDHUP : 0;
    // Asked for only while bytes wait, since a socket with room would otherwise wake the loop
    // constantly.
    if (!c.out.empty()) want |= EPOLLOUT;
    if (want == c.events) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = c.id;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
    c.events = want;
  }

  // Closes at once; the connection is erased at the end of the turn.
  void drop(Connection& c) {
    // A second call must not close again: the descriptor's number may already belong to another
    // connection.
    if (c.dead) return;
    endStream(c);
    releaseBody(c);
    setDeadline(c, Clock::time_point::max());
    ::close(c.fd);
    c.fd = -1;
    c.dead = true;
    dead.push_back(c.id);
  }

  // Takes no new clients, lets running requests and answers finish, and drops the rest: idle,
  // half-read, streaming and lingering connections. drop only marks them, so the loop over the map
  // stays valid.
  void beginStop() {
    stopping = true;
    if (listenFd >= 0) {
      ::close(listenFd);
      listenFd = -1;
    }
    for (auto& [id, c] : connections) {
      if (c->dead) continue;
      switch (c->phase) {
        case Phase::working:
          break;  // its answer closes it
        case Phase::sending:
          c->closeWhenSent = true;
          break;
        default:
          drop(*c);
      }
    }
  }
};

// Keeps a reference to the handler, which must outlive the server.
SocketServer::SocketServer(SocketServerOptions options, HttpHandler& handler)
    : impl_(std::make_unique<Impl>(std::move(options), handler)) {}

SocketServer::~SocketServer() = default;

int SocketServer::bind(const std::string& host, int port) { return impl_->bind(host, port); }

// Runs the loop on the calling thread, which becomes the server's I/O thread, and returns when the
// loop has ended.
void SocketServer::listen() { impl_->run(); }

// Only leaves a message, so it may come from another thread and returns before the server has
// stopped; the loop does the work in beginStop.
void SocketServer::stop() { impl_->mailbox->stop(); }

}  // namespace brellow::web
