/*
 * Answers WebKit's requests under the app-page scheme from a PageSource. The address is reduced to
 * a store path, and the stored bytes are served with a content type chosen by extension and a
 * Content-Security-Policy header. HTML pages also get their script hashes added to that policy.
 * Registration hands WebKit a heap copy of the settings, which the destroy callback deletes.
 * Serving runs through at_edge, so an exception becomes an error answer instead of ending the
 * process.
 */
#include "shell/gtk/app_page_scheme.h"

#include <libsoup/soup.h>

#include "shell/gtk/app_page_answers.h"
#include "shell/gtk/callback_edge.h"
#include "shell/shell.h"

namespace plenovar::shell::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body,
            const std::string& content_type, const std::string& policy) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  // The content type is set both on the response and as an explicit header, because the header set
  // below replaces the response's headers.
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  // Takes the headers.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's references are released here, after the request has been finished with
  // the response.
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  // data is the AppPagesSettings allocated in register_app_pages; it lives until forget runs.
  const auto& settings = *static_cast<const AppPagesSettings*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_page_path(uri ? uri : "");
  // Another host or scheme, or an address that does not decode, is refused with a permission error
  // rather than a 404.
  if (!path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                "only %s://%s serves app pages", std::string(kAppScheme).c_str(),
                                std::string(kAppHost).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Without a page store, every path is answered as not found.
  auto bytes = settings.pages ? settings.pages->get(*path) : std::nullopt;
  if (!bytes) {
    static constexpr char kNotFound[] = "not found";
    // Static bytes are used without a copy; the length leaves out the terminating NUL, giving 9
    // bytes.
    GBytes* body = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
    finish(request, 404, "Not Found", body, "text/plain; charset=utf-8",
           settings.content_security_policy);
    g_bytes_unref(body);
    return;
  }
  // Only HTML pages get hash sources; other types and the 404 carry the base policy as configured.
  std::string policy =
      is_html_path(*path)
          ? policy_with_script_hashes(settings.content_security_policy,
                                      settings.pages->script_hashes(*path))
          : settings.content_security_policy;
  // The page bytes are copied, because `bytes` is a local that ends with this call.
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  finish(request, 200, "OK", body, content_type_for(*path), policy);
  g_bytes_unref(body);
}

// A request whose serving failed before it was answered is answered with an
// error, so the page's load ends instead of waiting.
void refuse(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page cannot be served");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The destroy callback for the settings that register_app_pages allocates with new.
void forget(gpointer data) { delete static_cast<AppPagesSettings*>(data); }

}  // namespace

void register_app_pages(WebKitWebContext* context, AppPagesSettings settings) {
  std::string scheme(kAppScheme);
  // If serve throws, refuse answers the same request with an error, so the page's load still ends.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), at_edge<serve, refuse>,
                                         new AppPagesSettings(std::move(settings)),
                                         at_edge<forget>);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace plenovar::shell::gtk
