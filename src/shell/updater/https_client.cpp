/*
 * Performs one blocking HTTPS GET with libcurl and collects the body in memory. A `Transfer`
 * record is the user data of both libcurl callbacks. `on_body` enforces the byte limit, fires the
 * observer's `started` hook once before the first chunk and reports each chunk's length.
 * `on_transfer_progress` polls the cancel flag. After `curl_easy_perform`, the result code is
 * turned into a reason text, with the size, cancel and redirect cases named separately.
 */
#include "shell/updater/https_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quorvane::updater {
namespace {

struct CurlDeleter {
  // The handle is cleaned up on every return path of `https_get`.
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

AppError network_error(std::string message) { return AppError::invalid("update_network", std::move(message)); }

bool curl_ready() {
  // The function-local static runs `curl_global_init` once, even across threads. A failure is
  // remembered, so every later call fails too.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Transfer {
  CURL* handle = nullptr;
  const HttpsOptions* options = nullptr;
  const TransferObserver* observer = nullptr;
  std::vector<std::uint8_t> body;
  bool started = false;
  bool too_large = false;

  void start() {
    // The `started` flag keeps this to one call. It runs from `on_body` before the first chunk and
    // again after a successful transfer, so an empty body still reports Started.
    if (started) return;
    started = true;
    if (!observer || !observer->started) return;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl gives -1 when no length was announced, which becomes nullopt.
    observer->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // The check is done before appending, so the body never passes `max_bytes`. With a limit of
  // 1024, a body of 1000 bytes and a 100-byte chunk, 1100 is refused.
  if (transfer.body.size() + length > transfer.options->max_bytes) {
    transfer.too_large = true;
    // libcurl reports this as a write error, so `too_large` is what lets the caller name the size
    // as the reason.
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.start();
  transfer.body.insert(transfer.body.end(), data, data + length);
  if (transfer.observer && transfer.observer->progress) transfer.observer->progress(length);
  return length;
}

int on_transfer_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this
  // while no data is arriving, so a stalled transfer can still be cancelled.
  return transfer.options->cancelled && transfer.options->cancelled->load() ? 1 : 0;
}

std::string limit_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

Result<std::vector<std::uint8_t>> https_get(const std::string& url, const HttpsOptions& options,
                                            const TransferObserver* observer) {
  // The URL is checked before libcurl starts, so no connection is opened for a refused URL.
  if (!is_https_url(url)) return std::unexpected(network_error("refusing to download over anything but HTTPS: " + url));
  if (!curl_ready()) return std::unexpected(network_error("the HTTPS client failed to start"));
  CurlHandle handle(curl_easy_init());
  if (!handle) return std::unexpected(network_error("the HTTPS client failed to start"));

  Transfer transfer;
  transfer.handle = handle.get();
  transfer.options = &options;
  transfer.observer = observer;
  // libcurl writes into this buffer during `curl_easy_perform`, so it must live on this stack
  // frame until then.
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();

  // The `&&` chain stops at the first refused option. The request and its redirects are restricted
  // to https, so a redirect to http fails as CURLE_UNSUPPORTED_PROTOCOL. FAILONERROR makes an HTTP
  // error status fail the transfer. MAXFILESIZE refuses an announced Content-Length above the
  // limit before any body arrives.
  bool set = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_transfer_progress) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  if (set && !options.user_agent.empty()) set = curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str()) == CURLE_OK;
  if (set && options.ca_file) {
    set = curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str()) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (!set) return std::unexpected(network_error("the HTTPS client refused its settings"));

  CURLcode code = curl_easy_perform(h);
  // `too_large` is checked first, since a refusal in `on_body` surfaces as a write error rather
  // than CURLE_FILESIZE_EXCEEDED.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(network_error("download from " + url + " is larger than " + limit_text(options.max_bytes)));
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(network_error("download from " + url + " was cancelled"));
  }
  // The first URL already passed `is_https_url`, so a protocol refusal here comes from a redirect.
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return std::unexpected(network_error("refusing a redirect away from HTTPS while downloading " + url));
  }
  if (code != CURLE_OK) {
    // libcurl's detailed text is preferred, with the generic text for the code as the fallback.
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return std::unexpected(network_error("download from " + url + " failed: " + reason));
  }
  transfer.start();
  return std::move(transfer.body);
}

}  // namespace quorvane::updater
