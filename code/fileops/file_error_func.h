#pragma once
// How a long file operation asks its caller about one failed path: true goes
// on with the next path, false stops the operation.

#include <exception>
#include <functional>
#include <string>

namespace bh {

using TFileErrorFunc = std::function<bool(const std::exception& error, const std::string& path)>;

} // namespace bh
