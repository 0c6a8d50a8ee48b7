/*
 * Maps a reclaimable kind to the application folders it covers and the cache subfolders that
 * belong to it in each. The data has two layers: lists of subfolder paths, and rows that pair an
 * application's folder name with one of those lists, so editions or products can share a list. The
 * lookup picks the rows with a switch and hands out a view of them; no disk is read here.
 */
#include "apps/reclaimable_locations.h"

namespace bh {

namespace {

// The two Service Worker entries name exact subfolders, so that folder itself and anything else in
// it stays off the list.
const char* const kSlack[] = {"Cache",
                              "Code Cache",
                              "GPUCache",
                              "Service Worker/CacheStorage",
                              "Service Worker/ScriptCache",
                              "DawnGraphiteCache",
                              "DawnWebGPUCache"};
const char* const kDiscord[] = {"Cache"};
const char* const kZoom[] = {"data/WebviewCacheX64", "data/tmp", "data/openvino_cl_cache", "ZoomDownload"};
const char* const kVsCode[] = {"CachedExtensionVSIXs", "CachedData",     "Cache", "Code Cache", "GPUCache",
                               "DawnGraphiteCache",    "DawnWebGPUCache"};
const char* const kClaude[] = {"Cache", "Code Cache", "GPUCache", "DawnGraphiteCache", "DawnWebGPUCache"};
const char* const kPostman[] = {"Cache", "Code Cache", "GPUCache"};
// Shared by the Kiro and Cursor rows: an entry added here reaches both kinds.
const char* const kIde[] = {"CachedData", "CachedProfilesData", "Cache",          "Code Cache",
                            "GPUCache",   "DawnGraphiteCache",  "DawnWebGPUCache"};
const char* const kAntigravity[] = {
    "CachedExtensionVSIXs", "CachedData", "CachedProfilesData", "Cache",
    "Code Cache",           "GPUCache",   "DawnGraphiteCache",  "DawnWebGPUCache"};
const char* const kQoder[] = {"CachedExtensionVSIXs",
                              "CachedData",
                              "CachedProfilesData",
                              "Cache",
                              "Code Cache",
                              "GPUCache",
                              "DawnGraphiteCache",
                              "DawnWebGPUCache",
                              "SharedClientCache/cache",
                              "SharedClientCache/tmp"};

const TApplicationCacheFolders kSlackApps[] = {{"Slack", kSlack}};
const TApplicationCacheFolders kDiscordApps[] = {{"discord", kDiscord}};
const TApplicationCacheFolders kZoomApps[] = {{"Zoom", kZoom}};
// One kind, two rows: looking up rdkVsCodeCache yields both editions, each with the same seven
// subfolders.
const TApplicationCacheFolders kVsCodeApps[] = {{"Code", kVsCode}, {"Code - Insiders", kVsCode}};
const TApplicationCacheFolders kClaudeApps[] = {{"Claude", kClaude}};
const TApplicationCacheFolders kPostmanApps[] = {{"Postman", kPostman}, {"PostmanEnterprise", kPostman}};
const TApplicationCacheFolders kKiroApps[] = {{"Kiro", kIde}};
const TApplicationCacheFolders kCursorApps[] = {{"Cursor", kIde}};
const TApplicationCacheFolders kAntigravityApps[] = {{"Antigravity", kAntigravity}};
const TApplicationCacheFolders kQoderApps[] = {{"Qoder", kQoder}};

} // namespace

// The span views static arrays, so it stays valid after the call and the caller frees nothing.
std::span<const TApplicationCacheFolders> GetApplicationCacheFolders(TReclaimableDataKind kind) {
    switch (kind) {
    case rdkSlackCache:
        return kSlackApps;
    case rdkDiscordCache:
        return kDiscordApps;
    case rdkZoomCache:
        return kZoomApps;
    case rdkVsCodeCache:
        return kVsCodeApps;
    case rdkClaudeCache:
        return kClaudeApps;
    case rdkPostmanCache:
        return kPostmanApps;
    case rdkKiroCache:
        return kKiroApps;
    case rdkCursorCache:
        return kCursorApps;
    case rdkAntigravityCache:
        return kAntigravityApps;
    case rdkQoderCache:
        return kQoderApps;
    default:
        // Kinds without rows here, such as rdkEdgeCache, get an empty span, so a loop over the
        // result runs zero times.
        return {};
    }
}

} // namespace bh
