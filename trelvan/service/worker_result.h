#pragma once
// The result codes a worker (TMyThread) reports in place of an HTTP status, shared with the
// code that reads them (the upload outcome of the core) without linking the worker.

namespace service {

inline constexpr int resultNoAnswer = 500;  // no answer: refused connection, time-out, cut transfer
inline constexpr int resultCancelled = 849;  // stopped on request (Cancel)
inline constexpr int resultFileError = -50;  // an upload's file could not be read

}  // namespace service
