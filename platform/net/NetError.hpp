#pragma once
// Errors of the network layer: the URL-loading error codes that callers branch on, or an error of the
// byte stream itself (a socket or TLS failure) carried with its system message.
#include <string>
#include <string_view>

namespace platform {

enum class URLErrorCode {
    cancelled,
    badURL,
    unsupportedURL,
    timedOut,
    cannotFindHost,
    cannotConnectToHost,
    networkConnectionLost,
    secureConnectionFailed,
    serverCertificateUntrusted,
    badServerResponse,
    cannotParseResponse,
    dataLengthExceedsMaximum,
    // An error of the underlying stream; `message` holds the system's text.
    streamError,
};

struct NetError {
    URLErrorCode code = URLErrorCode::streamError;
    // For stream errors: the system's description (never a URL, header or body).
    std::string message;

    static NetError url(URLErrorCode c) { return NetError{c, {}}; }
    static NetError stream(std::string text) { return NetError{URLErrorCode::streamError, std::move(text)}; }

    std::string description() const;
    bool operator==(const NetError&) const = default;
};

std::string_view toString(URLErrorCode code);

} // namespace platform
