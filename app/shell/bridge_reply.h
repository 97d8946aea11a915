// Answers one bridge request exactly once: later answers are ignored, and a
// request dropped unanswered is rejected when its last holder lets go.
#pragma once

#include <memory>
#include <string_view>

#include <webkit2/webkit2.h>

namespace kestrun::shell {

class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;

  void value(std::string_view json);
  void error(std::string_view text);

 private:
  void send(const std::string& reply_text);

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

using BridgeReplyPtr = std::shared_ptr<BridgeReply>;

}  // namespace kestrun::shell
