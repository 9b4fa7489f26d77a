// The exception classes of the dataset framework. Messages are UTF-8 text.

#pragma once

#include <exception>
#include <string>

namespace platform {

// The general exception: the root of everything the program raises itself.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A database error: what the dataset layer raises when an engine operation
// fails or a component is used without what it needs.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
