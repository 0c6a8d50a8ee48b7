#pragma once
// The cache and tool clean-ups of the overview's rows: the verified cache
// deletions, the internet cache and the tool caches register their rows,
// each with its policy. They keep no state between clean-ups (each run's
// state lives until its completion), so they follow no notice of the session.

namespace bh {

class TOverviewActionDispatcher;

void RegisterCacheCleanups(TOverviewActionDispatcher& actions);

} // namespace bh
