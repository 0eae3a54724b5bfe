#pragma once
// The result codes a worker (TMyThread) reports in place of an HTTP status, shared with the
// code that reads them (the upload outcome of the core) without linking the worker.

namespace service {

inline constexpr int resultNoAnswer = 500;  // no answer: refused connection, time-out, cut transfer
inline constexpr int resultCancelled = 849;  // stopped on request (Cancel)
inline constexpr int resultFileError = -50;  // an upload's file could not be read

// Why a request got no answer, in the terms the user is told (the transport's own text goes to
// the trace). None: the service answered (or the request was not tried).
enum class NoAnswerCause {
    None,
    Refused,       // the address answered, but no service listens there
    Unreachable,   // no route to the address (network down, host unreachable)
    NameNotFound,  // the service's name could not be resolved
    TimedOut,      // no answer within the time limit
    Tls,           // no secure connection could be made (handshake, certificate)
    Cut,           // the connection broke during the exchange
    Other,
};

}  // namespace service
