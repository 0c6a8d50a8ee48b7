#pragma once
// The rows of torrent clients: the download folders that Deluge,
// qBittorrent, µTorrent Web and µTorrent Classic record in their settings
// and resume data, counted from the scan tree. Each routine reads one user's
// files (in the form of the volume) into the kind's builder; `torrents` is
// the analysis' shared list of found paths, cleared before each use.

#include "storage/collected_paths.h"
#include "storage/consumer_analysis.h"

namespace bh {

// Deluge: the paths of its resume data; only without any, the download
// folders of core.conf.
void AddDelugeRows(const TConsumerAnalysis& analysis, const TConsumerUser& user, TPathList& torrents);

// qBittorrent's settings file: the default and preferred save paths, and the
// temporary paths whose switch is on.
void AddQBitTorrentSettings(const TConsumerAnalysis& analysis, const TConsumerUser& user);
// qBittorrent's resume data: the BT_backup files and the torrents database.
void AddQBitTorrentResumeData(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                              TPathList& torrents);

// µTorrent Web (below APPDATA, then below LOCALAPPDATA, with a check
// between) and µTorrent Classic: the paths of settings.dat and resume.dat.
// Windows volumes only.
void AddUTorrentWebRows(const TConsumerAnalysis& analysis, const TConsumerUser& user, TPathList& torrents);
void AddUTorrentClassicRows(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                            TPathList& torrents);

} // namespace bh
