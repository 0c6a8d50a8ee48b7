#pragma once
// The user's answer to the review request, kept in HKCU
// "Software\Tollerbyworks\Brenhavel\Review" as "WhatChangedPrompt": empty
// (nothing happened yet), "rate-link-opened" or "dismissed"; and the
// program's page in the desktop's software centre, opened through its
// "appstream://" link.

#include "ui/feature_hint_session.h"

#include <string>

namespace bh {

inline constexpr const char* kReviewKeyPath = "Software\\Tollerbyworks\\Brenhavel\\Review";
inline constexpr const char* kReviewPromptRateLinkOpened = "rate-link-opened";
inline constexpr const char* kReviewPromptDismissed = "dismissed";

// Both under the review lock (at most 250 ms); false when the lock, the
// registry or a read-back failed, with an empty value for the read.
bool GetReviewPromptState(const TFeatureHintSession& session, std::string& value);
bool SetReviewPromptState(const TFeatureHintSession& session, const std::string& value);

// "appstream://" and the program's component id.
std::string StoreReviewUri();
// Whether the desktop names an application for "appstream://" links: without
// one there is no review hint and no rate link. Waits for xdg-mime (at most
// ten seconds): never on the UI thread.
bool IsStoreReviewAvailable();
// Opens the program's page in the software centre (xdg-open; success is its
// exit code 0). Waits for xdg-open (at most three seconds): never on the UI
// thread.
bool OpenStoreReviewPage();
// The page opened: records "rate-link-opened" and marks the review hint
// used, their results ignored. On the UI thread, where the feature hints'
// state is kept.
void RecordStoreReviewPageOpened(const TFeatureHintSession& session);

} // namespace bh
