/*
 * Maps each URLErrorCode to two texts. toString gives the enumerator's own name, and
 * NetError::description gives a readable sentence. For streamError, the sentence is the error's
 * own message when it has one.
 */
#include "platform/net/NetError.hpp"

namespace platform {

// Returns the enumerator spelled exactly as declared, so URLErrorCode::timedOut becomes
// "timedOut".
std::string_view toString(URLErrorCode code) {
    switch (code) {
    case URLErrorCode::cancelled: return "cancelled";
    case URLErrorCode::badURL: return "badURL";
    case URLErrorCode::unsupportedURL: return "unsupportedURL";
    case URLErrorCode::timedOut: return "timedOut";
    case URLErrorCode::cannotFindHost: return "cannotFindHost";
    case URLErrorCode::cannotConnectToHost: return "cannotConnectToHost";
    case URLErrorCode::networkConnectionLost: return "networkConnectionLost";
    case URLErrorCode::secureConnectionFailed: return "secureConnectionFailed";
    case URLErrorCode::serverCertificateUntrusted: return "serverCertificateUntrusted";
    case URLErrorCode::badServerResponse: return "badServerResponse";
    case URLErrorCode::cannotParseResponse: return "cannotParseResponse";
    case URLErrorCode::dataLengthExceedsMaximum: return "dataLengthExceedsMaximum";
    case URLErrorCode::streamError: return "streamError";
    }
    // Reached only for a value outside the declared enumerators, such as one cast from an integer.
    return "unknown";
}

std::string NetError::description() const {
    switch (code) {
    case URLErrorCode::cancelled: return "cancelled";
    // badURL and unsupportedURL share one text, so the description alone cannot tell them apart;
    // code still can.
    case URLErrorCode::badURL: return "unsupported URL";
    case URLErrorCode::unsupportedURL: return "unsupported URL";
    case URLErrorCode::timedOut: return "The request timed out.";
    case URLErrorCode::cannotFindHost: return "A server with the specified hostname could not be found.";
    case URLErrorCode::cannotConnectToHost: return "Could not connect to the server.";
    case URLErrorCode::networkConnectionLost: return "The network connection was lost.";
    case URLErrorCode::secureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case URLErrorCode::serverCertificateUntrusted: return "The certificate for this server is invalid.";
    case URLErrorCode::badServerResponse: return "bad server response";
    case URLErrorCode::cannotParseResponse: return "cannot parse response";
    case URLErrorCode::dataLengthExceedsMaximum: return "resource exceeds maximum size";
    // Only streamError uses the carried message; with an empty message it falls back to a generic
    // sentence. Every other code ignores message here.
    case URLErrorCode::streamError: return message.empty() ? std::string("The operation couldn't be completed.") : message;
    }
    // Reached only for a value outside the enumerators, as in toString.
    return "unknown error";
}

} // namespace platform
