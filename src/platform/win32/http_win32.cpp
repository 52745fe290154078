// HTTP on Windows: WinHTTP, the system's client, with the user's proxy setting (automatic
// detection and a configuration script included), the system's certificate store, and the
// logged-on user's credentials for a proxy that asks for a sign-in.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/text_utils.h"
#include "http_transfer.h"

namespace platform {
namespace {

// Converts through the process's ANSI code page in two passes: the first call only measures the
// wide length, and the second fills a string of exactly that size, so no terminator is written
// into it. Empty text returns early instead of calling with a zero length.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The reverse of Wide, in the same two passes and code page. Characters with no ANSI form come out
// as the system's default character.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

// Closes a WinHTTP handle when it goes.
class Internet {
 public:
  // Takes ownership of the handle. A null handle is accepted and is simply never closed.
  explicit Internet(HINTERNET handle) : handle_(handle) {}
  ~Internet() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  // Copying is deleted so that no two objects close the same handle.
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// WinHTTP's own texts live in its library, not in the system's message table.
std::string WinHttpText(DWORD code) {
  char* buffer = nullptr;
  // Codes from 12000 to 12999 are looked up in winhttp.dll's own message table, and any other code
  // in the system's.
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
      (code >= 12000 && code < 13000 ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD length = FormatMessageA(flags, GetModuleHandleA("winhttp.dll"), code, 0,
                                      reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  // Trailing spaces, line breaks and full stops are cut so the code can follow, e.g. "Some
  // text.\r\n" with code 12029 becomes "Some text (error 12029)".
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code)
                      : text + " (error " + std::to_string(code) + ")";
}

// Turns a failed call's code into an HttpFailure and a sentence in `why`. `answered` says whether
// response headers have already arrived. Connect, name, connection and timeout codes count as
// Unreachable only before that. After it, they fall through to the generic transfer message.
// Certificate codes get their own wording but stay Other.
HttpFailure Reason(DWORD code, const std::string& host, bool answered, std::string& why) {
  const std::string text = WinHttpText(code);
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
      if (!answered) {
        why = "the server " + host + " cannot be reached: " + text;
        return HttpFailure::Unreachable;
      }
      break;
    // Under Wine a certificate chain that leads to no trusted authority ends the handshake
    // with a channel error rather than SECURE_FAILURE.
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      why = "the certificate of " + host + " is not trusted: " + text;
      return HttpFailure::Other;
    default: break;
  }
  why = "the transfer from " + host + " failed: " + text;
  return HttpFailure::Other;
}

// Reads one response header as wide text. The first call, with no buffer, only reports the size in
// bytes. A header that is absent leaves a different last error and yields an empty string.
std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::wstring();
  // One extra wchar_t of room for the terminator the second call writes. The resize below trims
  // back to the reported byte size, e.g. 20 bytes become 10 characters.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::wstring();
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

// The proxy of the user's setting for `url`: a configuration script or automatic detection
// first, then a named proxy. False when the request goes direct.
bool SystemProxy(HINTERNET session, const std::wstring& url, WINHTTP_PROXY_INFO& info,
                 std::wstring& name, std::wstring& bypass) {
  // The strings in `config` are allocated by WinHTTP and are freed further down on every path that
  // gets past this call.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return false;
  bool found = false;
  if (config.fAutoDetect || config.lpszAutoConfigUrl != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.fAutoLogonIfChallenged = TRUE;
    if (config.lpszAutoConfigUrl != nullptr) {
      // An explicit configuration script wins over automatic detection by DHCP and DNS.
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    WINHTTP_PROXY_INFO detected{};
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &detected)) {
      if (detected.lpszProxy != nullptr) name = detected.lpszProxy;
      if (detected.lpszProxyBypass != nullptr) bypass = detected.lpszProxyBypass;
      // Only a named proxy counts as found. A direct result leaves `found` false, so a manually
      // set proxy below is still used.
      found = detected.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !name.empty();
      if (detected.lpszProxy != nullptr) GlobalFree(detected.lpszProxy);
      if (detected.lpszProxyBypass != nullptr) GlobalFree(detected.lpszProxyBypass);
    }
  }
  if (!found && config.lpszProxy != nullptr) {
    name = config.lpszProxy;
    bypass = config.lpszProxyBypass != nullptr ? config.lpszProxyBypass : L"";
    found = true;
  }
  if (config.lpszAutoConfigUrl != nullptr) GlobalFree(config.lpszAutoConfigUrl);
  if (config.lpszProxy != nullptr) GlobalFree(config.lpszProxy);
  if (config.lpszProxyBypass != nullptr) GlobalFree(config.lpszProxyBypass);
  if (!found) return false;
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  // `info` only points into the caller's `name` and `bypass`, so those strings must stay alive
  // while `info` is in use.
  info.lpszProxy = name.data();
  info.lpszProxyBypass = bypass.empty() ? nullptr : bypass.data();
  return true;
}

// Answers a proxy's request for a sign-in with the logged-on user's credentials, once.
bool SignInToProxy(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
  DWORD scheme = 0;
  // Negotiate is preferred over NTLM. Any other scheme is refused, because no user name or
  // password is at hand.
  for (const DWORD candidate : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM}) {
    if ((supported & candidate) != 0) {
      scheme = candidate;
      break;
    }
  }
  if (scheme == 0) return false;
  DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
  // A low autologon policy lets WinHTTP send default credentials to any server. The option's
  // result is not checked; only the credentials call decides.
  WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);
  // A null user name and password select the logged-on user's credentials.
  return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr,
                               nullptr) != FALSE;
}

using Clock = std::chrono::steady_clock;

// Milliseconds to the exchange's deadline, at most `most`; 0 once it passed.
DWORD LeftOf(const HttpExchange& exchange, DWORD most) {
  // With no deadline, the cap `most` comes back unchanged.
  if (exchange.Deadline == Clock::time_point::max()) return most;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(exchange.Deadline - Clock::now());
  // Clamped to the range from 0 to `most`. For example, 3500 ms left with a cap of 30000 gives
  // 3500, and a deadline already passed gives a negative count and so 0.
  return static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, most));
}

// Keeps the next wait of the request (for the answer's headers, or else for a piece of its
// body) within the exchange's deadline. False once it passed.
bool WithinDeadline(HINTERNET request, const HttpExchange& exchange, DWORD stall, bool answered) {
  // `stall` caps a single wait. With 2000 ms left and a stall of 30000, the wait becomes 2000.
  DWORD left = LeftOf(exchange, stall);
  if (left == 0) return false;
  // With no deadline, the timeouts set on the session in KeptSession stay in force.
  if (exchange.Deadline == Clock::time_point::max()) return true;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
  // Before the answer, sending is bounded too. The wait for headers gets the whole time left,
  // capped just below INFINITE.
  if (!answered) {
    WinHttpSetOption(request, WINHTTP_OPTION_SEND_TIMEOUT, &left, sizeof left);
    DWORD headers = LeftOf(exchange, INFINITE - 1);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof headers);
  }
  return true;
}

// One session for each proxy setting, kept for the process: WinHTTP keeps a session's
// connections open between requests (HTTP keep-alive), so a run's requests to one server share
// a connection instead of making one each.
HINTERNET KeptSession(DWORD access, const std::wstring& named, DWORD& error) {
  // The map lives for the process and its sessions are never closed. It is keyed on access type
  // and proxy name, so no-proxy, default and each named proxy get separate sessions. The mutex
  // lets threads share it.
  static std::mutex mutex;
  static std::map<std::pair<DWORD, std::wstring>, HINTERNET> sessions;
  const std::lock_guard<std::mutex> lock(mutex);
  // operator[] inserts a null entry the first time a key is seen. If WinHttpOpen fails, that null
  // stays, and the next call tries again.
  HINTERNET& session = sessions[{access, named}];
  if (session == nullptr) {
    session = WinHttpOpen(L"Kestrun", access, named.empty() ? WINHTTP_NO_PROXY_NAME : named.c_str(),
                          WINHTTP_NO_PROXY_BYPASS, 0);
    // `error` is set only when a session is opened here. For a kept session, it stays as the
    // caller initialised it.
    error = GetLastError();
    const int stall = StallSeconds() * 1000;
    // Name resolution gets no timeout (0), connecting 15 s, and sending and receiving the stall
    // time.
    if (session != nullptr) WinHttpSetTimeouts(session, 0, 15000, stall, stall);
  }
  return session;
}

HttpFailure PastDeadline(const std::string& host, std::string& why) {
  why = "the transfer from " + host + " was still going at its deadline";
  return HttpFailure::PastDeadline;
}

}  // namespace

// Performs one GET of exchange.Url and hands the body to `body` in pieces of up to 1 MiB. Status,
// content type, ETag, Last-Modified and Content-Length are copied into `exchange`. An HTTP status
// is not a failure here; only a transport error or the deadline is. Proxy mode comes from
// settings.Proxy: "NONE" in any case means none, empty means the user's setting, and anything else
// is a named proxy.
HttpFailure HttpGet(HttpExchange& exchange, const HttpSettings& settings,
                    const std::function<bool(const char*, size_t)>& body, std::string& why) {
  const std::string host = UrlHost(exchange.Url);
  const std::wstring url = Wide(exchange.Url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 make WinHttpCrackUrl return pointers into `url` rather than copies, so `url`
  // must outlive `parts`.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return Reason(GetLastError(), host, false, why);
  const std::wstring hostName(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query string is kept apart by the cracking and is appended so that it is sent.
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  const bool noProxy = kestrun::UpperAscii(settings.Proxy) == "NONE";
  const std::wstring named = noProxy ? std::wstring() : Wide(settings.Proxy);
  const DWORD access = noProxy         ? WINHTTP_ACCESS_TYPE_NO_PROXY
                       : named.empty() ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY
                                       : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  DWORD openError = 0;
  HINTERNET session = KeptSession(access, named, openError);
  // Only a session opened in this call sets `openError`. A null kept from an earlier failure
  // reports the 0 set above.
  if (session == nullptr) return Reason(openError, host, false, why);
  const int stall = StallSeconds() * 1000;
  Internet connection(WinHttpConnect(session, hostName.c_str(), parts.nPort, 0));
  if (connection.get() == nullptr) return Reason(GetLastError(), host, false, why);
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (request.get() == nullptr) return Reason(GetLastError(), host, false, why);
  WINHTTP_PROXY_INFO proxy{};
  std::wstring proxyName, proxyBypass;
  // The user's setting is only evaluated per URL in default mode. No-proxy and named sessions
  // already carry their setting.
  if (access == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY &&
      SystemProxy(session, url, proxy, proxyName, proxyBypass)) {
    WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
  }
  std::wstring headers;
  for (const std::string& header : exchange.Headers) headers += Wide(header) + L"\r\n";
  if (!headers.empty()) {
    // Each header line ends in CRLF. ADD with REPLACE makes a header replace any existing one of
    // the same name.
    WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(-1),
                             WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }
  // Allows one resend after a 407 answer from the proxy, on the same request handle.
  bool signedIn = false;
  for (;;) {
    if (!WithinDeadline(request.get(), exchange, static_cast<DWORD>(stall), false))
      return PastDeadline(host, why);
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
      const DWORD error = GetLastError();
      // Once the deadline has passed, any failure is reported as past deadline, whatever code the
      // call gave.
      if (LeftOf(exchange, 1) == 0) return PastDeadline(host, why);
      return Reason(error, host, false, why);
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    exchange.Status = static_cast<long>(status);
    // The loop ends unless this is a first 407 and credentials could be set.
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || signedIn || !SignInToProxy(request.get())) break;
    signedIn = true;
  }
  exchange.ContentType = Narrow(QueryText(request.get(), WINHTTP_QUERY_CONTENT_TYPE));
  exchange.ETag = Narrow(QueryText(request.get(), WINHTTP_QUERY_ETAG));
  exchange.LastModified = Narrow(QueryText(request.get(), WINHTTP_QUERY_LAST_MODIFIED));
  const std::string length = Narrow(QueryText(request.get(), WINHTTP_QUERY_CONTENT_LENGTH));
  // Parsed in base 10. A response without the header leaves exchange.ContentLength as it was.
  if (!length.empty()) exchange.ContentLength = std::strtoll(length.c_str(), nullptr, 10);
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    DWORD read = 0;
    // A server that keeps sending a few bytes is broken off at the deadline all the same.
    if (!WithinDeadline(request.get(), exchange, static_cast<DWORD>(stall), true))
      return PastDeadline(host, why);
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      const DWORD error = GetLastError();
      if (LeftOf(exchange, 1) == 0) return PastDeadline(host, why);
      return Reason(error, host, true, why);
    }
    // A read of 0 bytes is the end of the body.
    if (read == 0) return HttpFailure::None;
    // A `body` callback that returns false stops the download early, and that still counts as
    // success.
    if (!body(buffer.data(), read)) return HttpFailure::None;
  }
}

}  // namespace platform
