// The exception classes of the program, each with the message its users see.
#pragma once

#include <cstring>
#include <exception>
#include <string>

namespace rp {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  Exception(std::string message, std::string reason)
      : message_(std::move(message)), reason_(std::move(reason)) {}
  const std::string& Message() const noexcept { return message_; }
  // Why, where the system said: "No such file or directory". The window shows the message
  // alone, as the platform's dialogs do; the command line adds the reason after it.
  const std::string& Reason() const noexcept { return reason_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::string reason_;
};

class EStreamError : public Exception {
  using Exception::Exception;
};

// A file that cannot be opened for reading.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& path) : EStreamError("Cannot open file " + path) {}
  // With the system's reason: an errno value, or words of our own.
  EFOpenError(const std::string& path, int error)
      : EFOpenError(path, std::string(std::strerror(error))) {}
  EFOpenError(const std::string& path, std::string reason)
      : EStreamError("Cannot open file " + path, std::move(reason)) {}
};

// A read that the stream cannot satisfy: the file ends inside a header or colour table.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};

// A picture file whose headers do not describe a bitmap this reader can show.
class EInvalidGraphic : public Exception {
 public:
  EInvalidGraphic() : Exception("Bitmap image is not valid") {}
};

// A picture file that ends before samples asked of it: the samples it holds were given, and the
// rest are zero. A surface shows those as black, as it does a BMP file cut short; a reader of the
// picture's own samples reports it.
class EPictureCutShort : public Exception {
  using Exception::Exception;
};

class EMathError : public Exception {
  using Exception::Exception;
};

class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

// A caller broke an operation's contract about its arguments.
class EArgumentError : public Exception {
  using Exception::Exception;
};

// A form description that does not parse, or names a class, property, field or handler that the
// form does not have.
class EFormDescriptionError : public Exception {
  using Exception::Exception;
};

// The message of any exception: ours carry theirs, the standard library's give what().
inline std::string MessageOf(const std::exception& e) {
  const auto* ours = dynamic_cast<const Exception*>(&e);
  return ours != nullptr ? ours->Message() : e.what();
}

// The text an error report shows for a message: a full stop is added when the last character
// sorts after '.', so sentences end with one and messages ending in punctuation keep theirs.
inline std::string ErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace rp
