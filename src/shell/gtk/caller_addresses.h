// The addresses a view's page calls are judged by, each read once: the
// committed page's when it commits, and the calling document's at its first
// call. A page's calls all carry the same document address, so reading it
// anew for every call (and again for each test) would only repeat work.
// UI thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/net/url.h"

namespace plenovar::shell::gtk {

class CallerAddresses {
 public:
  // A top-level page committed at this address.
  void committed(std::string url) {
    committed_url_ = std::move(url);
    committed_ = read(committed_url_);
    document_url_.clear();
    document_.reset();
  }

  // "" before the first commit: the page whose document runs, while the
  // view's current address may already be that of a page still loading.
  const std::string& committed_url() const { return committed_url_; }
  // Nothing before the first commit and for an address that has no reading.
  const std::optional<platform::Url>& committed_reading() const { return committed_; }

  // The reading of a calling document's address; nothing when it has none.
  const std::optional<platform::Url>& document(const std::string& url) {
    if (url != document_url_) {
      document_url_ = url;
      document_ = read(url);
    }
    return document_;
  }

 private:
  static std::optional<platform::Url> read(const std::string& url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
  }

  std::string committed_url_;
  std::optional<platform::Url> committed_;
  std::string document_url_;
  std::optional<platform::Url> document_;
};

}  // namespace plenovar::shell::gtk
