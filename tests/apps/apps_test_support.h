#pragma once
// Helpers of the installed-application tests.

#include "apps/installed_app_types.h"

#include <string>
#include <vector>

namespace bh::test {

// The texts of the diagnostic log's lines of one category, in order.
std::vector<std::string> LogLinesOf(const std::string& category);

// The application with that ActionId, or null.
const TInstalledAppInfo* FindApp(const std::vector<TInstalledAppInfo>& apps, const std::string& actionId);

} // namespace bh::test
