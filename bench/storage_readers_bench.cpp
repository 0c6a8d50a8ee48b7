// The readers of other programs' files on the largest inputs they accept:
// a JSON settings file of 4 MiB, a bencoded resume file of 64 MiB holding
// 100,000 torrents as nested records, a torrent database of 10,000 rows
// with bencoded blobs, and a project file of 16 MiB. The files are made
// once under /tmp/brenhavel-storage-bench.

#include "platform/sqlite_database.h"
#include "storage/bencode_paths.h"
#include "storage/json_settings.h"
#include "storage/project_metadata_loader.h"
#include "storage/sqlite_text_paths.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>

namespace {

// Each process writes its inputs here anew, the first time a benchmark asks for one.
const std::string kFolder = "/tmp/brenhavel-storage-bench";

// The stream is a temporary, so it is flushed and closed when the statement ends: the file is
// complete before its path reaches a reader. A file of the same name is truncated first.
void WriteFile(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(kFolder);
    std::ofstream(kFolder + "/" + name, std::ios::binary) << bytes;
}

// A bencode byte string, the length in bytes before the colon: "save_path" becomes "9:save_path".
std::string Str(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// About 4 MiB, shaped like an editor's state file: a long list of recently
// opened folders and files (URIs, labels, flags) and a few settings.
const std::string& JsonFile() {
    // The initialiser of a static local runs once, so the library may call the benchmark function
    // repeatedly without the file being made again.
    static const std::string path = [] {
        std::string json = "{\"telemetry.machineId\": \"" + std::string(64, 'f') +
                           "\", \"openedPathsList\": {\"entries\": [";
        // The comma goes before every entry but the first, as JSON allows none after the last.
        for (int i = 0; json.size() < 4 * 1024 * 1024 - 200; ++i)
            json += std::string(i ? ",\n    " : "") + "{\"folderUri\": \"file:///home/ann/projects/client-" +
                    std::to_string(i) +
                    "/services/api/src/main/resources\", \"label\": \"~/projects/client-" +
                    std::to_string(i) + " [SSH: build-host-" + std::to_string(i % 17) +
                    "]\", \"remoteAuthority\": \"ssh-remote+build\", \"pinned\": false, \"lastOpened\": " +
                    std::to_string(1700000000000LL + i) + "}";
        // The setting the benchmark asks for stands behind the whole list, so reading from the
        // front meets every entry before it.
        json += "]}, \"cacheRoot\": \"/srv/cache\"}";
        WriteFile("settings.json", json);
        return kFolder + "/settings.json";
    }();
    return path;
}

// One resume record of a torrent as libtorrent writes it, about 640 bytes.
std::string ResumeRecord(int i) {
    // The keys are in byte order, as bencode demands of a dictionary. The save path repeats every
    // 500 records: 7 and 507 both give /srv/torrents/7, so any run of 500 or more records holds
    // exactly 500 distinct paths.
    return "d" + Str("file-format") + Str("libtorrent resume file") + Str("file-version") + "i1e" +
           Str("info-hash") + Str(std::string(20, static_cast<char>('a' + i % 26))) + Str("pieces") +
           Str(std::string(400, '\x01')) + Str("save_path") +
           Str("/srv/torrents/" + std::to_string(i % 500)) + Str("total_uploaded") + "i" +
           std::to_string(i * 1000) + "e" + Str("trackers") + "ll" +
           Str("udp://tracker.example.org:1337/announce") + "ee" + "e";
}

// 100,000 records as strings of one dictionary, padded to 64 MiB.
const std::string& BencodeFile() {
    static const std::string path = [] {
        std::string data = "d";
        for (int i = 0; i < 100000; ++i) {
            char key[16];
            // Zero padding keeps the keys in byte order: 0000000009 sorts before 0000000010,
            // whereas a plain 10 would sort before 9.
            std::snprintf(key, sizeof key, "%010d", i);
            // The record goes in as a string, not as a dictionary, so its save path is found only
            // by parsing the contents of that string.
            data += Str(key) + Str(ResumeRecord(i));
        }
        // The tilde sorts after the digits, which keeps this last key in order.
        const std::string padKey = Str("~padding");
        // What is left for the padding once its key and the closing "e" are counted.
        int64_t room = bh::kMaximumBencodeSize - static_cast<int64_t>(data.size() + padKey.size()) - 1;
        // The padding's own length prefix takes room too. With 5000 bytes left, 4 digits and a
        // colon leave 4995, which fills the limit exactly. With 1000 left, 995 needs one digit
        // fewer, and the file ends one byte short, never over.
        room -= static_cast<int64_t>(std::to_string(room).size()) + 1;
        data += padKey + std::to_string(room) + ":" + std::string(static_cast<size_t>(room), 'p') + "e";
        WriteFile("torrents.fastresume", data);
        return kFolder + "/torrents.fastresume";
    }();
    return path;
}

const std::string& TorrentDatabase() {
    static const std::string path = [] {
        std::filesystem::create_directories(kFolder);
        std::string file = kFolder + "/torrents.db";
        // A database left by an earlier run would make CREATE TABLE fail and would add its rows to
        // the count.
        std::filesystem::remove(file);
        bh::TSqliteDatabase db;
        db.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.Exec(
            "CREATE TABLE torrents(id INTEGER PRIMARY KEY, torrent_id TEXT, name TEXT, target_save_path TEXT,"
            " libtorrent_resume_data BLOB)");
        // One transaction for all rows; otherwise SQLite would commit each insert by itself, which
        // is far slower.
        db.Exec("BEGIN");
        for (int i = 0; i < 10000; ++i) {
            bh::TSqliteStatement insert(db, "INSERT INTO torrents(torrent_id, name, target_save_path, "
                                            "libtorrent_resume_data) VALUES(?1, ?2, ?3, ?4)");
            insert.BindText(1, std::to_string(i * 31)).BindText(2, "Torrent " + std::to_string(i));
            // The column has 100 distinct paths and the blobs have 500 others: row 507 gives
            // /srv/target/7 and /srv/torrents/7.
            insert.BindText(3, "/srv/target/" + std::to_string(i % 100)).BindBlob(4, ResumeRecord(i));
            insert.Step();
        }
        db.Exec("COMMIT");
        return file;
    }();
    return path;
}

// 16 MiB of MSBuild XML: property groups with output paths, item groups.
const std::string& ProjectFile() {
    static const std::string path = [] {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project Sdk=\"Microsoft.NET.Sdk\">\n";
        // The 400 bytes kept free hold the longest last round, a property group with an item
        // group, and the closing tag, so the file stays below 16 MiB.
        for (int i = 0; xml.size() < 16 * 1024 * 1024 - 400; ++i) {
            // Every fiftieth round adds a configuration of its own: round 100 gives the condition
            // 'C100' and the output path bin\C100\.
            if (i % 50 == 0)
                xml += "  <PropertyGroup Condition=\"'$(Configuration)' == 'C" + std::to_string(i) +
                       "'\">\n    <OutputPath>bin\\C" + std::to_string(i) +
                       "\\</OutputPath>\n    <!-- generated -->\n  </PropertyGroup>\n";
            xml += "  <ItemGroup><Compile Include=\"src\\File" + std::to_string(i) +
                   ".cs\" /><ProjectReference Include=\"..\\Lib" + std::to_string(i % 40) +
                   "\\Lib.csproj\" /></ItemGroup>\n";
        }
        xml += "</Project>\n";
        WriteFile("big.csproj", xml);
        return kFolder + "/big.csproj";
    }();
    return path;
}

void JsonSettingsFile4MiB(benchmark::State& state) {
    // Fetched before the loop, so making the file is not timed.
    const std::string& path = JsonFile();
    for (auto _ : state) {
        auto object = bh::ReadJsonObjectFile(path, bh::TJsonObjectCount::One, [] { return false; });
        // Comparing the last setting shows that the read got past the list.
        if (!object || bh::ReadJsonString(object, "cacheRoot") != "/srv/cache")
            state.SkipWithError("not read");
    }
    // The library expects the total over all iterations and derives the bytes per second from it.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void BencodeResumeFile64MiB(benchmark::State& state) {
    const std::string& path = BencodeFile();
    for (auto _ : state) {
        // A new list each round, so the count below belongs to this pass alone.
        bh::TPathList paths;
        bh::CollectBencodeFilePaths(
            path, paths, [] { return false; }, bh::TBencodeNesting::On);
        // 100,000 records name 500 distinct folders, so the count holds only if the nested records
        // were read and repeated paths were merged.
        if (paths.Size() != 500)
            state.SkipWithError("wrong paths");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void SqliteTorrentRows10000(benchmark::State& state) {
    const std::string& path = TorrentDatabase();
    for (auto _ : state) {
        bh::TPathList paths;
        bh::CollectSQLiteTextPaths(path, "torrents", paths, "libtorrent_resume_data", [] { return false; });
        // 100 paths from the text column plus 500 from the blobs; a pass that missed either source
        // would give fewer.
        if (paths.Size() != 600)
            state.SkipWithError("wrong paths");
    }
}

void ProjectFile16MiB(benchmark::State& state) {
    const std::string& path = ProjectFile();
    bh::TProjectMetadataLoader loader({.CurrentScan = nullptr,
                                       .ScanErrors = {},
                                       .IsCancelled = [] { return false; },
                                       .ReadsAllowed = true});
    for (auto _ : state) {
        std::unique_ptr<bh::TProjectXmlMetadata> metadata;
        int32_t visits = 0;
        // The metadata is looked into only after Load has succeeded; until then the pointer may be
        // null.
        if (!loader.Load(path, nullptr, metadata, visits) || metadata->OutputValues.empty())
            state.SkipWithError("not loaded");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

BENCHMARK(JsonSettingsFile4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BencodeResumeFile64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteTorrentRows10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectFile16MiB)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs the benchmarks registered above. With a filter on the command line,
// only the inputs of the chosen ones are made.
BENCHMARK_MAIN();
