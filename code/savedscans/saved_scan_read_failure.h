#pragma once
// What a box says of a saved scan that could not be read: the cause the
// system gave, in its words, or that the file is damaged or no saved scan of
// this program. What the damage is (counts, sizes, offsets) goes to the log.

#include <exception>
#include <string>

namespace bh {

// The text for `error`, met reading `fileName`; the whole failure is logged.
std::string DescribeSavedScanReadFailure(const std::string& fileName, const std::exception_ptr& error);

} // namespace bh
