// The HTTP client of the runtime download, built anew for every attempt.
#pragma once

#include <memory>

#include "platform/net/http_client.h"
#include "platform/result.h"

namespace plenovar::runtime {

// The client with the download's settings, or "通信の準備に失敗しました".
Result<std::unique_ptr<platform::HttpClient>> runtime_http_client();

}  // namespace plenovar::runtime
