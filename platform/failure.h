#pragma once
// The typed failure every file, directory or conversion operation throws. The kind picks the row of
// the program-wide error report (onRunError, run/file_errors.h).
#include <stdexcept>
#include <string>

namespace qx {

enum class FailureKind {
    BadName,           // bad file name or file slot
    NameTooLong,       // the system rejected a name as too long
    MissingDirectory,  // a directory on the path does not exist
    Other,             // anything else, conversion failures included
};

class RunError : public std::runtime_error {
public:
    RunError(FailureKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

[[noreturn]] inline void failConversion(const std::string& what) { throw RunError(FailureKind::Other, what); }

}  // namespace qx
