#pragma once

// The web screens of a device, answered where the device runs: the page's requests and event
// streams reach the same `WebApp` as `brellow serve`'s, one browser on one device, so one session
// kept here instead of in a cookie. The host (the page's worker) drives the loop; an answer is
// given once the work its request set off is done, so it carries all of it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "device/device_app.h"
#include "screens/templates.h"
#include "screens/web_app.h"
#include "sync/local_only_cloud.h"

namespace brellow::device {

class DeviceWeb {
 public:
  // `send` takes a stream's id and the wire text of its next event, from inside a later call.
  using StreamSend = std::function<void(std::uint64_t stream, const std::string& text)>;
  DeviceWeb(DeviceApp& app, web::Templates templates, StreamSend send);
  ~DeviceWeb();
  DeviceWeb(const DeviceWeb&) = delete;
  DeviceWeb& operator=(const DeviceWeb&) = delete;

  web::WebResponse answer(web::WebRequest request);

  struct Opened {
    std::uint64_t stream = 0;  // 0: none, see `refused`
    bool reloadPage = false;
    web::WebResponse refused;
  };
  Opened openStream(web::WebRequest request);
  void closeStream(std::uint64_t stream);
  // The store changed beside the screens (the device's own functions, another tab): every page
  // hears of it.
  void storeChanged() { web_.storeChanged(); }

 private:
  void keepSession(const web::WebResponse& response);

  DeviceApp& app_;
  LocalOnlyCloud cloud_;
  web::WebApp web_;
  StreamSend send_;
  std::optional<std::string> session_;
  std::uint64_t nextStream_ = 1;
  struct OpenStream {
    std::string sessionId;
    std::shared_ptr<web::EventChannel> channel;
  };
  std::map<std::uint64_t, OpenStream> streams_;
};

}  // namespace brellow::device
