#pragma once
// The text a pane shows for what a background calculation raised.

#include <exception>
#include <string>

namespace bh {

// The message of our own exceptions, "ClassName: message" of any other.
std::string WorkerErrorText(const std::exception_ptr& Error);

} // namespace bh
