#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vantry {

// Base of every error Vantry reports. Each component derives its own error type, with an
// enumeration of cases, and passes the one user-readable sentence for the case here.
// Callers show description() as it is; nothing else about an error reaches the user.
class Error : public std::exception {
public:
    explicit Error(std::string description)
        : m_description(std::move(description)) {}

    const std::string& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::string m_description;
};

// What the user reads about a failure: our errors' descriptions, or the library's text.
inline std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace vantry
