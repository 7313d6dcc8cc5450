#pragma once
// The system's exception family.  Handlers that run inside notifications only
// catch members of this family; anything else is a program error.
#include <stdexcept>
#include <string>

namespace orv {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    // Class name as the socket layer prints it in its own messages.
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

class ESocketException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ESocketException"; }
};

} // namespace orv
