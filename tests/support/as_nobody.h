#pragma once
// Runs a check in a forked child that has dropped root's privileges, so that
// permission failures happen even when the tests run as root.

#include <functional>

namespace bh::test {

constexpr unsigned kNobodyId = 65534;

// Forks, switches the child to user and group nobody (65534) when running as
// root, runs `body` there and returns its result; -1 when the child could not
// run or drop its privileges.
int RunAsNobody(const std::function<int()>& body);
// The same as another user and group of that id (one no other test runs as,
// when a test must own what that user's folders hold).
int RunAsUser(unsigned id, const std::function<int()>& body);

} // namespace bh::test
