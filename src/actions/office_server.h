// The office PC server that "cloud" starts in office-local mode: whether
// 127.0.0.1:8768 answers, and the wait for it to come up.
#pragma once

#include "app/services.h"
#include "platform/process/process.h"
#include "platform/result.h"

namespace plenovar {

inline constexpr std::string_view kOfficeServerFailed = "事務所PCのサーバーを起動できませんでした";

// A TCP connection to 127.0.0.1:8768 within 500 ms.
bool probe_office_server(const Services& services);

// Until the server answers, it exits, the passes run out, or the program
// ends (its thread pause says so).
Status wait_for_office_server(const Services& services, platform::Child& child);

}  // namespace plenovar
