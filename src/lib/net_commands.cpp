/*
 * Forwards a page's site request: "req" is decoded into a NetRequest, sent through net_request,
 * and the response is returned as JSON.
 */
#include "lib/command_body.h"
#include "lib/commands.h"
#include "net/site_proxy.h"

namespace pel::lib {

Result<ordered_json> net_request_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(
      args,
      [](ArgDecoder& d) -> Result<net::NetRequest> {
        const json raw = d.value("req");
        // After a decoding failure, the empty request only gives finish a value of the right type.
        if (d.failed()) return d.finish(net::NetRequest{});
        Result<net::NetRequest> req = net::decode_net_request(raw);
        if (!req) d.invalid("req", req.error());
        return d.finish(req ? std::move(req).value() : net::NetRequest{});
      },
      [](const net::NetRequest& req) -> Result<ordered_json> {
        Result<net::NetResponse> res = net::net_request(req);
        if (!res) return Error{res.error()};
        return net::to_json(std::move(res).value());
      });
}

}  // namespace pel::lib
