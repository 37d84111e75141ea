/*
 * Answers page requests and event streams through one WebApp, with the session id held in a
 * member. Each request or stream gets that id put in before the WebApp sees it, and a session
 * cookie in the reply updates it, so the next call continues the same session. Work started by a
 * request runs on the app's loop before its answer is finished. Open streams are kept by number,
 * and their events go out through the send callback with that number.
 */
#include "device/device_web.h"

#include <algorithm>

namespace brellow::device {
namespace {

// The session cookie's value in a Set-Cookie header, if it is that cookie.
std::optional<std::string> sessionFromCookie(const std::string& header) {
  // The "=" belongs to the prefix, so a cookie whose name merely begins the same does not match.
  // After the prefix, "abc; Path=/" gives "abc", and without a semicolon the rest of the header is
  // the value.
  const std::string prefix = std::string(web::kSessionCookie) + "=";
  if (header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const auto end = header.find(';', prefix.size());
  return header.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

}  // namespace

DeviceWeb::DeviceWeb(DeviceApp& app, web::Templates templates, StreamSend send)
    : app_(app),
      web_({app.store(), app.preferences(), app.runtime(), app.settings(), std::move(templates), cloud_, std::nullopt,
            nullptr}),
      send_(std::move(send)) {}

DeviceWeb::~DeviceWeb() {
  // Streams are closed and the loop emptied while web_ is still alive, because work waiting on the
  // loop may still refer to it.
  web_.closeStreams();
  app_.runtime().runUntilIdle();
}

void DeviceWeb::keepSession(const web::WebResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (name == "Set-Cookie")
      if (auto id = sessionFromCookie(value)) session_ = *id;
}

web::WebResponse DeviceWeb::answer(web::WebRequest request) {
  // Whatever session the request carried is replaced. Before the first reply that sets the cookie
  // there is none.
  request.sessionId = session_;
  request.access = web::HostAccess::local;
  web::WebResponse response = web_.begin(request);
  // One thread: the work the request set off runs now, timers apart.
  app_.runtime().runUntilIdle();
  // The answer is completed only after the loop has run, so it can include what the request's work
  // changed.
  web_.end(request, response);
  keepSession(response);
  // Removed only after keepSession has read it; the page has no use for the cookie, since the
  // session is kept here.
  std::erase_if(response.headers, [](const auto& header) { return header.first == "Set-Cookie"; });
  return response;
}

DeviceWeb::Opened DeviceWeb::openStream(web::WebRequest request) {
  request.sessionId = session_;
  request.access = web::HostAccess::local;
  web::WebApp::Stream stream = web_.openStream(request);
  Opened out;
  if (!stream.channel) {
    out.reloadPage = stream.reloadPage;
    out.refused = std::move(stream.refused);
    return out;
  }
  web::WebResponse headers;
  headers.headers = stream.headers;
  keepSession(headers);
  // Numbers start at 1 and are not used again, which leaves 0 free to mean that no stream was
  // opened.
  out.stream = nextStream_++;
  streams_[out.stream] = {stream.sessionId, stream.channel};
  const std::uint64_t id = out.stream;
  // The callback outlives this call, so it holds its own copy of the number, and `this`, which the
  // destructor's closing of the streams accounts for.
  stream.channel->connect(
      [this, id](const web::StreamEvent& e) {
        send_(id, web::formatEvent(e));
        return true;
      },
      [] {});
  return out;
}

void DeviceWeb::closeStream(std::uint64_t stream) {
  auto it = streams_.find(stream);
  // A number that is unknown or already closed is ignored, so closing twice does nothing the
  // second time.
  if (it == streams_.end()) return;
  it->second.channel->close();
  web_.closeStream(it->second.sessionId, it->second.channel);
  streams_.erase(it);
}

}  // namespace brellow::device
